/*
 * Draws the station's dashboard, or a short notice when the terminal is too small, into a Console
 * cell by cell; nothing is sent to the terminal here. drawDashboard takes the places from the
 * console's size, settles which page is in view, draws the frame, and then lets the header, the
 * port rows and the footer write over it. That order matters because titles, clock and keys lie on
 * the frame's own edges. The console's current colour is the state the helpers share, so each
 * drawing step sets it before it writes. View and keys are only read, and key presses are handled
 * elsewhere.
 */
#include "ui/dashboard.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "base/hex_text.h"
#include "base/number_text.h"
#include "ui/column_text.h"
#include "ui/dashboard_layout.h"
#include "ui/local_time_text.h"
#include "ui/port_state_text.h"
#include "ui/transfer_screen.h"

namespace paxlnk {
namespace {

using layout::dashboard::Places;

// ╒═╕│╛═╘│ and a blank interior, in code page 437, as the transfer panel's.
constexpr std::string_view kFrame = "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3 ";

constexpr std::string_view kTitle = " PAXLNK ** Field Data Collector Station ";
constexpr std::string_view kStopKey = " q or Esc: stop ";
constexpr std::string_view kNextPageKey = " n or Down: next page ";
constexpr std::string_view kPreviousPageKey = " p or Up: previous page ";
constexpr std::string_view kQuestion =
    " Stop the station? Transfers in progress are abandoned, records kept. y/n ";
constexpr std::string_view kStopping = " Stopping: transfers in progress are cut, records kept ";
constexpr std::string_view kStopped = " The station has stopped ";

// On the smallest dashboard, so on every one.
constexpr Places kLeast = layout::dashboard::placesFor(0, 0);
// The literal is the clock's text with a blank on each side, and its sizeof counts the closing NUL
// too: 2 + 40 = 42 must stay below 77 - 22 = 55.
static_assert(kLeast.titleColumn + kTitle.size() <
              kLeast.clockEnd - sizeof " 2026-12-25 19:45:01 ");
// Strictly less keeps at least one frame cell between neighbours: 2 + 16 = 18, so column 18 still
// shows the edge before the next key starts at 19.
static_assert(kLeast.stopKeyColumn + kStopKey.size() < kLeast.nextPageKeyColumn);
static_assert(kLeast.nextPageKeyColumn + kNextPageKey.size() < kLeast.previousPageKeyColumn);
static_assert(kLeast.previousPageKeyColumn + kPreviousPageKey.size() < kLeast.rightEdge);
static_assert(kLeast.questionColumn + kQuestion.size() < kLeast.rightEdge);
static_assert(kLeast.questionColumn + kStopping.size() < kLeast.rightEdge);

// The panel's palette: the frame, the banner and the text as on the transfer panel, the
// headings and the busy ports in the bar's bright cyan, the waiting ones in its cyan.
constexpr Attribute kHeadingColour = 0x1B;
constexpr Attribute kBusyColour = 0x1B;
constexpr Attribute kWaitingColour = 0x13;
constexpr Attribute kDoneColour = kFrameColour;
constexpr Attribute kFailedColour = kBannerColour;
constexpr Attribute kGoneColour = kTextColour;
constexpr Attribute kPromptRowColour = 0x07;  // the shell's grey on black

// `text` cut to `width` (as `cut` says) and blank-padded to exactly that, at `column`.
void writeField(Console& console, int row, int column, int width, std::string_view text,
                Cut cut = Cut::AtEnd) {
  std::string field = cutToWidth(text, static_cast<std::size_t>(width), cut);
  // The resize pads a short text and would also trim a long one, so exactly `width` cells are
  // written. `width` must not be negative, since it is cast to an unsigned size.
  field.resize(static_cast<std::size_t>(width), ' ');
  console.writeAt(row, column, field);
}

// Ends `text` at column `end` (it is short enough by construction, or cut at its start).
void writeEndingAt(Console& console, int row, int end, std::string_view text) {
  // `end` is the last cell written, so end + 1 cells are free from column 0. "Fails" ending at
  // column 78 starts at 78 + 1 - 5 = 74. A longer text loses its beginning, which keeps the start
  // column from going negative.
  const auto room = static_cast<std::size_t>(end + 1);
  if (text.size() > room) text = text.substr(text.size() - room);
  console.writeAt(row, end + 1 - static_cast<int>(text.size()), text);
}

// One overload for each state, picked by std::visit; a state added to PortState without a colour
// here stops the build instead of showing in a wrong one.
Attribute stateColour(const PortState& state) {
  struct Colour {
    Attribute operator()(const port_state::Waiting&) const { return kWaitingColour; }
    Attribute operator()(const port_state::Receiving&) const { return kBusyColour; }
    Attribute operator()(const port_state::Sending&) const { return kBusyColour; }
    Attribute operator()(const port_state::Done&) const { return kDoneColour; }
    Attribute operator()(const port_state::Failed&) const { return kFailedColour; }
    Attribute operator()(const port_state::Gone&) const { return kGoneColour; }
  };
  return std::visit(Colour{}, state);
}

std::string counted(long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

// "Today: 12 files, 1 failure   Ports: 3 busy, 12 waiting, 1 gone"
std::string totalsText(const std::vector<PortView>& ports) {
  long files = 0, failures = 0, busy = 0, waiting = 0, gone = 0;
  for (const PortView& port : ports) {
    files += port.filesToday;
    failures += port.failuresToday;
    if (std::holds_alternative<port_state::Receiving>(port.state) ||
        std::holds_alternative<port_state::Sending>(port.state)) {
      ++busy;
    } else if (std::holds_alternative<port_state::Gone>(port.state)) {
      ++gone;
    } else {
      // Done and Failed count as waiting along with Waiting itself, so busy, waiting and gone add
      // up to the number of ports, over all pages and not just the one in view.
      ++waiting;
    }
  }
  return "Today: " + counted(files, "file", "files") + ", " +
         counted(failures, "failure", "failures") + "   Ports: " + std::to_string(busy) +
         " busy, " + std::to_string(waiting) + " waiting, " + std::to_string(gone) + " gone";
}

void drawHeader(Console& console, const Places& at, const LocalTime& clock) {
  console.setColour(kBannerColour);
  console.writeAt(at.topRow, at.titleColumn, kTitle);
  writeEndingAt(console, at.topRow, at.clockEnd, ' ' + dateTimeText(clock) + ' ');
  console.setColour(kHeadingColour);
  writeField(console, at.headingRow, at.portColumn, at.portWidth, "Port");
  writeField(console, at.headingRow, at.deviceColumn, at.deviceWidth, "Device");
  writeField(console, at.headingRow, at.stateColumn, at.stateWidth, "State");
  // A column's last cell is its start plus its width less one: 68 + 5 - 1 = 72 for the files on 80
  // columns.
  writeEndingAt(console, at.headingRow, at.filesColumn + at.filesWidth - 1, "Files");
  writeEndingAt(console, at.headingRow, at.failuresColumn + at.failuresWidth - 1, "Fails");
}

void drawPort(Console& console, const Places& at, int row, const PortView& port) {
  console.setColour(kTextColour);
  writeField(console, row, at.portColumn, at.portWidth, shownSafely(port.port));
  // Cut in the middle because long device paths tend to share their beginning and differ towards
  // the end.
  writeField(console, row, at.deviceColumn, at.deviceWidth, shownSafely(port.device),
             Cut::InMiddle);
  console.writeAt(row, at.filesColumn,
                  fixedWidth(static_cast<double>(port.filesToday), at.filesWidth));
  console.writeAt(row, at.failuresColumn,
                  fixedWidth(static_cast<double>(port.failuresToday), at.failuresWidth));
  // The state is drawn last, in its own colour; the next port's row goes back to the text colour
  // first.
  console.setColour(stateColour(port.state));
  // This text bypasses writeField, so portStateText gets the width itself: 40 cells on 80 columns,
  // 60 on 120.
  console.writeAt(row, at.stateColumn,
                  portStateText(port.state, static_cast<std::size_t>(at.stateWidth)));
}

// "store down since 12:03, 3 arrivals wait since 12:01"; "store up".
std::string siteText(const SiteView& site) {
  std::string text = site.up ? "store up" : "store down";
  // The time is optional: without it a store that is down reads just "store down".
  if (!site.up && site.downSince) text += " since " + hourMinuteText(*site.downSince);
  if (site.waiting > 0) {
    text += ", " + counted(site.waiting, "arrival waits", "arrivals wait");
    if (site.waitingSince) text += " since " + hourMinuteText(*site.waitingSince);
  }
  return text;
}

// At most ten characters: "store up", "store down", "3 unstored".
std::string siteShortText(const SiteView& site) {
  if (site.waiting > 0 && site.waiting < 100000) {
    return std::to_string(site.waiting) + " unstored";
  }
  return site.up ? "store up" : "store down";
}

void drawFooter(Console& console, const Places& at, const StationView& view, int page, int pages,
                const DashboardKeys& keys) {
  console.setColour(kTextColour);
  console.writeAt(at.totalsRow, at.totalsColumn, totalsText(view.ports));
  if (pages > 1) {
    writeEndingAt(console, at.totalsRow, at.pageEnd,
                  "Page " + std::to_string(page + 1) + " of " + std::to_string(pages));
  }
  console.setColour(kBannerColour);
  // The note replaces the keys and the site's text alike: the question alone fills columns 2 to
  // 75, where both would otherwise stand. DashboardKeys clears one flag as it sets the next, so at
  // most one of the three holds.
  if (keys.asking() || keys.stopping() || keys.stoppedAll()) {
    const std::string_view note = keys.asking()     ? kQuestion
                                  : keys.stopping() ? kStopping
                                                    : kStopped;
    console.writeAt(at.bottomRow, at.questionColumn, note);
    return;
  }
  console.writeAt(at.bottomRow, at.stopKeyColumn, kStopKey);
  if (pages > 1) {
    console.writeAt(at.bottomRow, at.nextPageKeyColumn, kNextPageKey);
    console.writeAt(at.bottomRow, at.previousPageKeyColumn, kPreviousPageKey);
  }
  // The site's store after the keys: in full beside the stop key alone, in short beside the
  // page keys.
  if (view.site) {
    if (pages > 1) {
      writeEndingAt(console, at.bottomRow, at.clockEnd, ' ' + siteShortText(*view.site) + ' ');
    } else {
      // With a single page the page keys are not drawn, so their stretch from column 19 is free
      // for the longer text.
      console.writeAt(at.bottomRow, at.nextPageKeyColumn, ' ' + siteText(*view.site) + ' ');
    }
  }
}

}  // namespace

void drawTerminalTooSmall(Console& console, int rows, int columns, const DashboardKeys& keys) {
  console.hideCursor();
  console.setColour(kPromptRowColour);
  console.clear();
  // At least 1, so that a zero or negative size cannot turn into a huge unsigned width.
  const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
  const auto line = [&](int row, const std::string& text) {
    console.writeAt(row, 0, text.substr(0, std::min(text.size(), width)));
  };
  // Columns come first in the text, as in "80 x 25", although the parameters are rows, then
  // columns.
  line(0, "PAXLNK station: the dashboard needs 80 x 25, the terminal is " +
              std::to_string(columns) + " x " + std::to_string(rows) +
              "; the station goes on serving");
  // The leading blank only sets the question off from the frame, and there is none here.
  if (keys.asking()) line(1, std::string(kQuestion.substr(1)));
}

void drawDashboard(Console& console, const StationView& view, const DashboardKeys& keys) {
  const Places at = layout::dashboard::placesFor(console.rows(), console.columns());
  const int pages = layout::dashboard::pageCountFor(view.ports.size(), at);
  // The page count is at least 1, so the clamp's range is valid. The view may hold fewer ports
  // than when the keys last got their page count: page 2 with 30 ports left, 20 to a page, becomes
  // page 1.
  const int page = std::clamp(keys.page(), 0, pages - 1);

  console.hideCursor();
  console.setColour(kFrameColour);
  console.box(at.topRow, at.leftEdge, at.bottomRow, at.rightEdge, kFrame);
  // The prompt row lies below the frame, so the box does not cover it and it is blanked
  // separately.
  console.setColour(kPromptRowColour);
  console.writeAt(at.promptRow, 0, std::string(static_cast<std::size_t>(at.columns), ' '));

  drawHeader(console, at, view.clock);
  const auto perPage = static_cast<std::size_t>(at.portsPerPage);
  // With 45 ports and 20 to a page, page 2 runs from port 40 up to but not including 45, on screen
  // rows 2 to 6. With no ports the loop does not run.
  const std::size_t first = static_cast<std::size_t>(page) * perPage;
  const std::size_t last = std::min(view.ports.size(), first + perPage);
  for (std::size_t i = first; i < last; ++i) {
    drawPort(console, at, at.firstPortRow + static_cast<int>(i - first), view.ports[i]);
  }
  // Gets the clamped page, not keys.page(), so that "Page N of M" agrees with the rows drawn.
  drawFooter(console, at, view, page, pages, keys);
}

}  // namespace paxlnk

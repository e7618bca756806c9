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

using namespace layout::dashboard;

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

static_assert(kTitleColumn + kTitle.size() < kClockEnd - sizeof " 2026-12-25 19:45:01 ");
static_assert(kStopKeyColumn + kStopKey.size() < kNextPageKeyColumn);
static_assert(kNextPageKeyColumn + kNextPageKey.size() < kPreviousPageKeyColumn);
static_assert(kPreviousPageKeyColumn + kPreviousPageKey.size() < kRightEdge);
static_assert(kQuestionColumn + kQuestion.size() < kRightEdge);
static_assert(kQuestionColumn + kStopping.size() < kRightEdge);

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
  field.resize(static_cast<std::size_t>(width), ' ');
  console.writeAt(row, column, field);
}

// Ends `text` at column `end` (it is short enough by construction, or cut at its start).
void writeEndingAt(Console& console, int row, int end, std::string_view text) {
  const auto room = static_cast<std::size_t>(end + 1);
  if (text.size() > room) text = text.substr(text.size() - room);
  console.writeAt(row, end + 1 - static_cast<int>(text.size()), text);
}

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
      ++waiting;
    }
  }
  return "Today: " + counted(files, "file", "files") + ", " +
         counted(failures, "failure", "failures") + "   Ports: " + std::to_string(busy) +
         " busy, " + std::to_string(waiting) + " waiting, " + std::to_string(gone) + " gone";
}

void drawHeader(Console& console, const LocalTime& clock) {
  console.setColour(kBannerColour);
  console.writeAt(kTopRow, kTitleColumn, kTitle);
  writeEndingAt(console, kTopRow, kClockEnd, ' ' + dateTimeText(clock) + ' ');
  console.setColour(kHeadingColour);
  writeField(console, kHeadingRow, kPortColumn, kPortWidth, "Port");
  writeField(console, kHeadingRow, kDeviceColumn, kDeviceWidth, "Device");
  writeField(console, kHeadingRow, kStateColumn, kStateWidth, "State");
  writeEndingAt(console, kHeadingRow, kFilesColumn + kFilesWidth - 1, "Files");
  writeEndingAt(console, kHeadingRow, kFailuresColumn + kFailuresWidth - 1, "Fails");
}

void drawPort(Console& console, int row, const PortView& port) {
  console.setColour(kTextColour);
  writeField(console, row, kPortColumn, kPortWidth, shownSafely(port.port));
  writeField(console, row, kDeviceColumn, kDeviceWidth, shownSafely(port.device), Cut::InMiddle);
  console.writeAt(row, kFilesColumn, fixedWidth(static_cast<double>(port.filesToday), kFilesWidth));
  console.writeAt(row, kFailuresColumn,
                  fixedWidth(static_cast<double>(port.failuresToday), kFailuresWidth));
  console.setColour(stateColour(port.state));
  console.writeAt(row, kStateColumn,
                  portStateText(port.state, static_cast<std::size_t>(kStateWidth)));
}

void drawFooter(Console& console, const StationView& view, int page, int pages,
                const DashboardKeys& keys) {
  console.setColour(kTextColour);
  console.writeAt(kTotalsRow, kTotalsColumn, totalsText(view.ports));
  if (pages > 1) {
    writeEndingAt(console, kTotalsRow, kPageEnd,
                  "Page " + std::to_string(page + 1) + " of " + std::to_string(pages));
  }
  console.setColour(kBannerColour);
  if (keys.asking() || keys.stopping() || keys.stoppedAll()) {
    const std::string_view note = keys.asking()     ? kQuestion
                                  : keys.stopping() ? kStopping
                                                    : kStopped;
    console.writeAt(kBottomRow, kQuestionColumn, note);
    return;
  }
  console.writeAt(kBottomRow, kStopKeyColumn, kStopKey);
  if (pages > 1) {
    console.writeAt(kBottomRow, kNextPageKeyColumn, kNextPageKey);
    console.writeAt(kBottomRow, kPreviousPageKeyColumn, kPreviousPageKey);
  }
}

}  // namespace

void drawTerminalTooSmall(Console& console, int rows, int columns, const DashboardKeys& keys) {
  console.hideCursor();
  console.setColour(kPromptRowColour);
  console.clear();
  const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
  const auto line = [&](int row, const std::string& text) {
    console.writeAt(row, 0, text.substr(0, std::min(text.size(), width)));
  };
  line(0, "PAXLNK station: the dashboard needs 80 x 25, the terminal is " +
              std::to_string(columns) + " x " + std::to_string(rows) +
              "; the station goes on serving");
  if (keys.asking()) line(1, std::string(kQuestion.substr(1)));
}

void drawDashboard(Console& console, const StationView& view, const DashboardKeys& keys) {
  const int pages = pageCountFor(view.ports.size());
  const int page = std::clamp(keys.page(), 0, pages - 1);

  console.hideCursor();
  console.setColour(kFrameColour);
  console.box(kTopRow, kLeftEdge, kBottomRow, kRightEdge, kFrame);
  console.setColour(kPromptRowColour);
  console.writeAt(kPromptRow, 0, std::string(Console::kColumns, ' '));

  drawHeader(console, view.clock);
  const std::size_t first = static_cast<std::size_t>(page) * kPortsPerPage;
  const std::size_t last = std::min(view.ports.size(), first + kPortsPerPage);
  for (std::size_t i = first; i < last; ++i) {
    drawPort(console, kFirstPortRow + static_cast<int>(i - first), view.ports[i]);
  }
  drawFooter(console, view, page, pages, keys);
}

}  // namespace paxlnk

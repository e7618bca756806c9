#include "ui/port_state_text.h"

#include <algorithm>

#include "base/hex_text.h"
#include "base/number_text.h"
#include "ui/column_text.h"
#include "ui/duration_text.h"
#include "ui/local_time_text.h"

namespace paxlnk {
namespace {

// The fewest bytes of a name kept when the figures are long (only absurd figures, a record
// count in the billions, get near it); the whole text is then cut at its end.
constexpr std::size_t kShortestNameRoom = 8;
// The time left is right-aligned in this many characters ("59:59"), so that it keeps its
// place as it counts down; longer times ("1:00:00") take more.
constexpr std::size_t kTimeLeftWidth = 5;

// "42%  1:23 left", "42%", "1:23 left", or nothing: the figures that are known.
std::string progressFigures(std::optional<int> percent, std::optional<long> secondsLeft,
                            bool estimateExpected) {
  std::string figures;
  if (percent) figures = fixedWidth(std::clamp(*percent, 0, 100), 3) + '%';
  if (secondsLeft || estimateExpected) {
    const std::string time = secondsLeft ? durationText(*secondsLeft) : "-:--";
    if (!figures.empty()) figures += ' ';
    figures.append(kTimeLeftWidth - std::min(time.size(), kTimeLeftWidth), ' ');
    figures += time + " left";
  }
  return figures;
}

// `lead` and the name at the start of the field, `figures` at its end, exactly `width` bytes.
std::string laidOut(std::string_view lead, std::string_view name, const std::string& figures,
                    std::size_t width) {
  const std::size_t taken = lead.size() + (figures.empty() ? 0 : figures.size() + 1);
  const std::size_t room = std::max(width > taken ? width - taken : 0, kShortestNameRoom);
  std::string text(lead);
  text += cutToWidth(shownSafely(name), room, Cut::InMiddle);
  if (!figures.empty()) {
    const std::size_t used = text.size() + figures.size();
    text.append(used < width ? width - used : 1, ' ');
    text += figures;
  }
  text = cutToWidth(text, width, Cut::AtEnd);
  text.resize(width, ' ');
  return text;
}

std::string recordsText(long records) {
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

}  // namespace

std::string portStateText(const PortState& state, std::size_t width) {
  struct Words {
    std::size_t width;
    std::string operator()(const port_state::Waiting&) const {
      return laidOut("waiting", "", "", width);
    }
    std::string operator()(const port_state::Receiving& receiving) const {
      return laidOut("receiving ", receiving.name,
                     progressFigures(receiving.percent, receiving.secondsLeft, true), width);
    }
    std::string operator()(const port_state::Sending& sending) const {
      return laidOut("sending ", sending.name,
                     progressFigures(sending.percent, sending.secondsLeft, false), width);
    }
    std::string operator()(const port_state::Done& done) const {
      return laidOut("done ", done.name,
                     recordsText(done.records) + ", at " + hourMinuteText(done.at), width);
    }
    std::string operator()(const port_state::Failed& failed) const {
      std::string text = cutToWidth("failed: " + shownSafely(failed.cause), width, Cut::AtEnd);
      text.resize(width, ' ');
      return text;
    }
    std::string operator()(const port_state::Gone&) const {
      return laidOut("gone: waiting for the device", "", "", width);
    }
  };
  return std::visit(Words{width}, state);
}

}  // namespace paxlnk

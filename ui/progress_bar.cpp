#include "ui/progress_bar.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "ui/screen_layout.h"

namespace paxlnk {
namespace {

using namespace layout;

constexpr int kBarCells = 50;

constexpr Attribute kPanelColour = 0x1A;   // bright green on blue
constexpr Attribute kScaleColour = 0x1E;   // yellow on blue
constexpr Attribute kOriginColour = 0x13;  // cyan on blue
constexpr Attribute kBarColour = 0x1B;     // bright cyan on blue
constexpr char kShade = '\xB1';            // ▒

// From column 14: "0" at column 15 (the bar's first cell), "50" at columns 38 and 39, "100" at
// columns 62 to 64.
constexpr std::string_view kScale = " 0 . . . . . . . . . . .50. . . . . . . . . . . 100 ";
static_assert(kScale.size() == 52 && kScale[1] == '0' && kScale.substr(24, 2) == "50" &&
              kScale.substr(48, 3) == "100");
static_assert(kProgressScaleColumn + 1 == kProgressFirstCell &&
              kProgressScaleColumn + static_cast<int>(kScale.size()) == kProgressRight);

// total / 48 truncated toward zero; a total no counter can reach gives the largest step.
long stepFor(double total) {
  const double step = std::trunc(total / 48);
  if (std::isnan(step)) return 0;
  return static_cast<long>(
      std::clamp(step, static_cast<double>(LONG_MIN) / 2, static_cast<double>(LONG_MAX) / 2));
}

}  // namespace

void ProgressBar::INIT_PROGR(int row, double total) {
  const Attribute remembered = console_.colour();
  row_ = row;
  saved_ = console_.save(row - 2, kProgressLeft, row + 1, kProgressRight);
  console_.setColour(kPanelColour);
  console_.box(row - 2, kProgressLeft, row + 1, kProgressRight);
  console_.setColour(kScaleColour);
  console_.writeAt(row - 1, kProgressScaleColumn, kScale);
  console_.writeAt(row, kProgressScaleColumn, std::string(kScale.size(), ' '));
  console_.setColour(kOriginColour);
  console_.writeAt(row, kProgressFirstCell, std::string(1, kShade));
  counter_ = -1;
  total_ = total;
  step_ = stepFor(total);
  console_.setColour(remembered);
  active_ = true;
}

void ProgressBar::PROGRESS() {
  if (!active_) return;
  const Attribute remembered = console_.colour();
  ++counter_;
  console_.setColour(kBarColour);
  const double counter = static_cast<double>(counter_);
  if (total_ > 50) {
    // One cell every step-th advance, and the last one when the counter reaches the total.
    if (counter_ % step_ == 0 || counter == total_) {
      const double column = kProgressFirstCell + std::min(counter / total_ * 49, 49.0);
      console_.writeAt(row_, column, std::string(1, kShade));
    }
  } else if (total_ > 2) {
    // The whole run again from the first cell, one cell longer now and then.
    const double cells = std::trunc(std::min(counter / total_ * kBarCells, double{kBarCells}));
    console_.writeAt(row_, kProgressFirstCell,
                     std::string(static_cast<std::size_t>(cells), kShade));
  } else {
    console_.writeAt(row_, kProgressFirstCell, std::string(kBarCells, kShade));
  }
  console_.setColour(remembered);
}

void ProgressBar::KILL_PROGR() {
  // Without an earlier INIT_PROGR the saved rectangle is empty and nothing is put back.
  console_.restore(saved_);
  active_ = false;
}

}  // namespace paxlnk

#include "ui/dashboard_keys.h"

#include <algorithm>

#include "base/keyboard.h"
#include "ui/terminal_keyboard.h"

namespace paxlnk {
namespace {

constexpr int kNoKey = 0;

// An arrow key's code in either of the forms terminals send (ESC [ A, or ESC O A in the
// cursor-key application mode).
bool isArrow(int key, char final) {
  constexpr int kCsi = TerminalKeyboard::kSequenceKeys;
  constexpr int kSs3 = TerminalKeyboard::kSequenceKeys + 128;
  return key == kCsi + final || key == kSs3 + final;
}

bool asksToStop(int key) {
  return key == 'q' || key == 'Q' || key == kEscKey;
}
bool confirms(int key) {
  return key == 'y' || key == 'Y';
}
bool turnsForward(int key) {
  return key == 'n' || key == 'N' || key == '+' || isArrow(key, 'B');
}
bool turnsBack(int key) {
  return key == 'p' || key == 'P' || key == '-' || isArrow(key, 'A');
}

}  // namespace

DashboardKeys::DashboardKeys(int pageCount) : pageCount_(std::max(pageCount, 1)) {}

void DashboardKeys::setPageCount(int pageCount) {
  pageCount_ = std::max(pageCount, 1);
  page_ = std::min(page_, pageCount_ - 1);
}

DashboardAction DashboardKeys::press(int key) {
  if (key == kNoKey || stopping_ || stopped_) return DashboardAction::None;
  if (asking_) {
    asking_ = false;
    if (confirms(key)) {
      stopping_ = true;
      return DashboardAction::Stop;
    }
    return DashboardAction::Redraw;
  }
  if (asksToStop(key)) {
    asking_ = true;
    return DashboardAction::Ask;
  }
  if (turnsForward(key)) return turnTo(page_ + 1);
  if (turnsBack(key)) return turnTo(page_ - 1);
  return DashboardAction::None;
}

// No wrapping round: the last page stays in view when asked for the next.
DashboardAction DashboardKeys::turnTo(int page) {
  if (page < 0 || page >= pageCount_) return DashboardAction::None;
  page_ = page;
  return DashboardAction::Page;
}

}  // namespace paxlnk

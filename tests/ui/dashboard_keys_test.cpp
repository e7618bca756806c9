// The dashboard's keys: what each key asks of the station's loop, and the page and question
// it leaves in view.
#include "ui/dashboard_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/keyboard.h"
#include "ui/terminal_keyboard.h"

namespace paxlnk {
namespace {

using Action = DashboardAction;

// Stands for a poll that found no key. It has to be told apart from a real key, because while the
// question is open any real key but y answers no, and this one must leave the question standing.
constexpr int kNoKey = 0;
constexpr int kUp = TerminalKeyboard::kSequenceKeys + 'A';           // ESC [ A
constexpr int kDown = TerminalKeyboard::kSequenceKeys + 'B';         // ESC [ B
// The same arrow has two codes, since a terminal in application cursor mode sends ESC O where it
// otherwise sends ESC [. The 128 keeps the two forms apart: 'A' is 65, so Up is the base plus 65
// or plus 193, and both must turn the page.
constexpr int kUpSs3 = TerminalKeyboard::kSequenceKeys + 128 + 'A';  // ESC O A
constexpr int kDownSs3 = TerminalKeyboard::kSequenceKeys + 128 + 'B';
constexpr int kTildeSequence = TerminalKeyboard::kSequenceKeys + '~';  // PgUp, PgDn, Delete...

struct Press {
  int key;
  Action action;
};

// One run of keys on a single DashboardKeys, so each press starts from the state the earlier ones
// left.
struct Case {
  const char* name;
  int pages;
  std::vector<Press> presses;
  // Counted from 0: with 4 pages, n, + and Down go 0, 1, 2, 3, and the N after them finds no
  // further page.
  int pageAfter;
  bool askingAfter;
};

TEST(DashboardKeysTest, EachKeyAsksItsActionAndLeavesItsPageAndQuestion) {
  // The letter n means next page or no, depending on whether the question is open. The case for
  // its no has 3 pages, so that a key wrongly taken both ways would end on page 1 instead of 0.
  const Case cases[] = {
      {"q then y stops", 1, {{'q', Action::Ask}, {'y', Action::Stop}}, 0, false},
      {"Esc then y stops", 1, {{kEscKey, Action::Ask}, {'y', Action::Stop}}, 0, false},
      {"Q then Y stops", 1, {{'Q', Action::Ask}, {'Y', Action::Stop}}, 0, false},
      {"keys after the stop do nothing",
       2,
       {{'q', Action::Ask}, {'y', Action::Stop}, {'q', Action::None}, {'n', Action::None}},
       0,
       false},
      {"q then n answers no, and turns no page",
       3,
       {{'q', Action::Ask}, {'n', Action::Redraw}},
       0,
       false},
      {"q then another key answers no", 1, {{'q', Action::Ask}, {'x', Action::Redraw}}, 0, false},
      {"q then Esc answers no", 1, {{'q', Action::Ask}, {kEscKey, Action::Redraw}}, 0, false},
      {"q then q answers no", 1, {{'q', Action::Ask}, {'q', Action::Redraw}}, 0, false},
      {"q then an arrow answers no", 2, {{'q', Action::Ask}, {kDown, Action::Redraw}}, 0, false},
      {"no key while asked leaves the question",
       1,
       {{'q', Action::Ask}, {kNoKey, Action::None}},
       0,
       true},
      {"y unasked does nothing", 1, {{'y', Action::None}, {'Y', Action::None}}, 0, false},
      {"asked again after a no",
       1,
       {{'q', Action::Ask}, {'n', Action::Redraw}, {kEscKey, Action::Ask}, {'y', Action::Stop}},
       0,
       false},
      {"other keys do nothing",
       2,
       {{'x', Action::None}, {'\r', Action::None}, {kTildeSequence, Action::None}},
       0,
       false},
      {"n, + and Down turn on, and stop at the last page",
       4,
       {{'n', Action::Page}, {'+', Action::Page}, {kDown, Action::Page}, {'N', Action::None}},
       3,
       false},
      {"p, - and Up turn back, and stop at the first page",
       4,
       {{kDownSs3, Action::Page},
        {kDownSs3, Action::Page},
        {'p', Action::Page},
        {kUpSs3, Action::Page},
        {'-', Action::None},
        {kUp, Action::None}},
       0,
       false},
      {"one page: no paging", 1, {{'n', Action::None}, {'p', Action::None}}, 0, false},
      {"a stop asked on page 2 keeps page 2",
       2,
       {{'n', Action::Page}, {'q', Action::Ask}, {'z', Action::Redraw}},
       1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DashboardKeys keys(c.pages);
    // The action is checked after every press, but the page and the question only once the run is
    // over. A mismatch doesn't end the run, so later failures in a case may follow from its first.
    for (const Press& press : c.presses) {
      EXPECT_EQ(keys.press(press.key), press.action) << "key " << press.key;
    }
    EXPECT_EQ(keys.page(), c.pageAfter);
    EXPECT_EQ(keys.asking(), c.askingAfter);
  }
}

// A page count of 0 is raised to 1, which keeps page 0 valid and leaves n nowhere to go.
TEST(DashboardKeysTest, NoPortsStillMakeOnePage) {
  DashboardKeys keys(0);
  EXPECT_EQ(keys.pageCount(), 1);
  EXPECT_EQ(keys.press('n'), Action::None);
  EXPECT_EQ(keys.page(), 0);
}

}  // namespace
}  // namespace paxlnk

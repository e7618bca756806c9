#pragma once

namespace paxlnk {

// What the station's loop does after a key.
enum class DashboardAction {
  None,    // nothing changed
  Redraw,  // the question was answered no: draw the dashboard without it
  Page,    // another page is in view: draw it
  Ask,     // the question whether to stop is to be shown: draw it
  Stop,    // stop confirmed: abandon the transfers in progress (their records kept) and end
};

// The dashboard's keys, as a small state machine that knows nothing of the terminal or the
// station: the loop feeds it each key it takes (0, no key, changes nothing) and acts on the
// answer; the drawing reads page() and asking().
//
//   q, Q or Esc        ask whether to stop
//   y or Y             while asked: stop
//   any other key      while asked: no (the key does nothing else)
//   n, + or Down       the next page        p, - or Up    the previous page
//
// The pages do not wrap round. After Stop the question is gone: the footer says the station
// is stopping while it ends, and stopped() (a signal's stop too) that it has.
//
// PgUp and PgDn are not among the paging keys: the terminal keyboard gives every ESC [ ... ~
// sequence the same code (it keeps the final byte only), so they cannot be told apart from
// each other, nor from Insert, Delete or F5 to F12. The arrows' sequences (ESC [ A, ESC O A,
// ...) end in bytes of their own.
class DashboardKeys {
 public:
  // `pageCount` at least 1 (fewer is taken as 1); the first page is in view.
  explicit DashboardKeys(int pageCount);

  DashboardAction press(int key);
  // The pages on a terminal of another size: the page in view stays, or becomes the last.
  void setPageCount(int pageCount);

  int page() const { return page_; }  // from 0
  int pageCount() const { return pageCount_; }
  bool asking() const { return asking_; }
  bool stopping() const { return stopping_; }
  bool stoppedAll() const { return stopped_; }
  // The station has ended: the footer says so on the screen it leaves behind.
  void stopped() {
    asking_ = false;
    stopping_ = false;
    stopped_ = true;
  }

 private:
  DashboardAction turnTo(int page);

  int pageCount_;
  int page_ = 0;
  bool asking_ = false;
  bool stopping_ = false;
  bool stopped_ = false;
};

}  // namespace paxlnk

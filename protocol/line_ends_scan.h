#pragma once

#include <string_view>

#include "protocol/record_cutter.h"

namespace paxlnk {

// How the lines of a file to send end, learned from its blocks in order before anything is
// sent: a file with a CR LF anywhere is cut at CR LF, and the look can end at the first one;
// a file that holds LF but no CR LF at all is cut at LF (a Linux text file). A CR LF split
// between two blocks counts.
class LineEndsScan {
 public:
  // The next block of the file. False once the answer is settled and no more blocks need
  // to be read.
  bool feed(std::string_view block);
  // The answer for the blocks fed so far (for the whole file once its last block was fed).
  LineEnds lineEnds() const;

 private:
  bool holdsLf_ = false;
  bool crLfFound_ = false;
  char byteBefore_ = 0;  // the last byte of the block before
};

}  // namespace paxlnk

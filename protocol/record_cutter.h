#pragma once

#include <cstddef>
#include <string_view>

#include "protocol/packets.h"

namespace paxlnk {

// How the lines of the sent file end.
enum class LineEnds {
  CrLf,    // at CR LF; a lone CR or LF is a byte of its line
  LfOnly,  // at every LF: for a file that holds LF but no CR LF anywhere (a Linux text file)
};

// Makes the records of the sent file from its blocks as they are read: each line becomes one
// record of exactly the record length, cut or filled with blanks. With CR LF line ends a lone
// CR or LF is part of its line, and a CR LF split between two blocks is one line end.
//
// Only the bytes that can still be used are held: at most record length bytes of the line
// not yet ended. Once a line has reached that length the rest of it, up to its CR LF, is
// skipped as it is read, so a file of any size (or a line of any length) costs that much.
class RecordCutter {
 public:
  RecordCutter(long recordLength, LineEnds lineEnds = LineEnds::CrLf);

  // The next block of the file. It is not copied: it must stay unchanged until next() has
  // returned false.
  void feed(std::string_view block);
  // The next record whose line end is in what was fed, into `record`; false when the block
  // is used up.
  bool next(Bytes& record);
  // At the end of the file: the bytes after the last line end are the last line, without
  // its line end, and make a record, unless they are only the end-of-file mark 0x1A.
  bool finish(Bytes& record);
  // The length of the line the last record was made from, before it was cut or filled and
  // without its line end. With a record length of 0 the cutter keeps no byte at all, and
  // measures a file's lines (its longest one, their number) at the cost of the look for LF.
  std::size_t lineLength() const { return lineLength_; }

 private:
  void keep(std::string_view lineBytes);
  void takeLine(Bytes& record);

  std::size_t recordLength_;
  LineEnds lineEnds_;
  std::string_view block_;
  std::size_t position_ = 0;
  Bytes line_;                     // the usable bytes of the line not yet ended
  std::size_t lineBytesSeen_ = 0;  // every byte of it, kept or skipped
  char firstLineByte_ = 0;
  bool endsInCr_ = false;  // its last byte so far is CR
  bool crKept_ = false;    // ... and that CR is the last byte of line_
  std::size_t lineLength_ = 0;
};

}  // namespace paxlnk

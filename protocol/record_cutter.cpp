#include "protocol/record_cutter.h"

#include <algorithm>

namespace paxlnk {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFileMark = '\x1A';

}  // namespace

RecordCutter::RecordCutter(long recordLength, LineEnds lineEnds)
    : recordLength_(static_cast<std::size_t>(std::max(recordLength, 0L))), lineEnds_(lineEnds) {
  line_.reserve(recordLength_);
}

void RecordCutter::feed(std::string_view block) {
  block_ = block;
  position_ = 0;
}

bool RecordCutter::next(Bytes& record) {
  while (position_ < block_.size()) {
    const std::size_t lf = block_.find(kLf, position_);
    if (lf == std::string_view::npos) {
      keep(block_.substr(position_));
      position_ = block_.size();
      return false;
    }
    keep(block_.substr(position_, lf - position_));
    position_ = lf + 1;
    if (endsInCr_ || lineEnds_ == LineEnds::LfOnly) {
      takeLine(record);
      return true;
    }
    keep(block_.substr(lf, 1));  // a lone LF belongs to the line
  }
  return false;
}

bool RecordCutter::finish(Bytes& record) {
  const bool onlyEndOfFileMark = lineBytesSeen_ == 1 && firstLineByte_ == kEndOfFileMark;
  if (lineBytesSeen_ == 0 || onlyEndOfFileMark) return false;
  endsInCr_ = crKept_ = false;  // no LF follows: a CR at the end is part of the line
  takeLine(record);
  return true;
}

void RecordCutter::keep(std::string_view lineBytes) {
  if (lineBytes.empty()) return;
  if (lineBytesSeen_ == 0) firstLineByte_ = lineBytes.front();
  lineBytesSeen_ += lineBytes.size();
  const std::size_t room = recordLength_ - line_.size();
  const std::size_t kept = std::min(room, lineBytes.size());
  line_.append(lineBytes.substr(0, kept));
  endsInCr_ = lineBytes.back() == kCr;
  crKept_ = endsInCr_ && kept == lineBytes.size();
}

void RecordCutter::takeLine(Bytes& record) {
  // A CR right before the LF belongs to the line end, not to the line.
  lineLength_ = lineBytesSeen_ - (endsInCr_ ? 1 : 0);
  if (crKept_) line_.pop_back();
  record.assign(line_);
  record.resize(recordLength_, ' ');
  line_.clear();
  lineBytesSeen_ = 0;
  endsInCr_ = false;
  crKept_ = false;
}

}  // namespace paxlnk

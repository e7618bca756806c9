/*
 * Formats each event as one line in pending_ and writes the gathered lines to the file in batches.
 * Each event method runs beginLine, adds its own text and ends with endLine, which decides whether
 * to flush. The first failure is kept in failure_ and stops further writing.
 */
#include "protocol/text_trace.h"

#include <cstdio>

#include "base/hex_text.h"

namespace paxlnk {
namespace {

constexpr std::size_t kWriteAtBytes = 64 * 1024;
constexpr std::int64_t kWriteEveryMicros = 1'000'000;

void appendHex(std::string& out, std::string_view bytes) {
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (i > 0) out += ' ';
    appendHexDigits(out, c);
  }
  out += ']';
}

}  // namespace

// clock_ is declared before start_, so it already holds the moved-in clock when start_ calls it.
TextTrace::TextTrace(std::unique_ptr<WritableFile> file, Clock clock)
    : file_(std::move(file)), clock_(std::move(clock)), start_(clock_()), lastWrite_(start_) {
  pending_.reserve(kWriteAtBytes);
}

TextTrace::~TextTrace() {
  finish();
}

const std::string& TextTrace::finish() {
  // A second call, such as the destructor's after an explicit finish(), ends here because file_
  // was reset.
  if (!file_) return failure_;
  flush();
  if (failure_.empty() && !file_->close()) failure_ = file_->error();
  file_.reset();
  return failure_;
}

void TextTrace::bytes(LineDirection direction, std::string_view bytes, std::string_view takenAs) {
  beginLine(direction == LineDirection::Received ? "rx" : "tx");
  appendHex(pending_, bytes);
  pending_ += ' ';
  pending_ += takenAs;
  endLine();
}

void TextTrace::status(std::string_view text) {
  beginLine("--");
  pending_ += "status ";
  pending_ += quotedText(text);
  endLine();
}

void TextTrace::key(std::string_view name) {
  beginLine("--");
  pending_ += "key ";
  pending_ += name;
  endLine();
}

void TextTrace::lineEvent(std::string_view text) {
  beginLine("--");
  pending_ += "line ";
  pending_ += quotedText(text);
  endLine();
}

void TextTrace::flushIfDue() {
  if (!pending_.empty() && clock_() - lastWrite_ >= kWriteEveryMicros) flush();
}

bool TextTrace::flush() {
  // Set even when nothing is written, so the next timed flush is a full second away.
  lastWrite_ = clock_();
  if (!failure_.empty() || !file_) {
    // Lines that can no longer be written are dropped, so pending_ does not grow for the rest of
    // the run.
    pending_.clear();
    return false;
  }
  if (pending_.empty()) return true;
  if (!file_->append(pending_)) failure_ = file_->error();
  pending_.clear();
  return failure_.empty();
}

void TextTrace::beginLine(std::string_view direction) {
  // A 64-bit value takes at most 20 characters with its sign; the blank and the NUL make 22, so 24
  // hold it uncut. 1500 becomes six blanks, the number and one blank.
  char time[24];
  const int length =
      std::snprintf(time, sizeof time, "%10lld ", static_cast<long long>(clock_() - start_));
  pending_.append(time, static_cast<std::size_t>(length));
  pending_ += direction;
  pending_ += ' ';
}

void TextTrace::endLine() {
  pending_ += '\n';
  if (pending_.size() >= kWriteAtBytes) {
    flush();
  } else {
    flushIfDue();
  }
}

std::unique_ptr<TextTrace> createTextTrace(FileSystem& files, const std::string& path,
                                           TextTrace::Clock clock, std::string& error) {
  std::unique_ptr<WritableFile> file = files.create(path, error);
  if (!file) return nullptr;
  return std::make_unique<TextTrace>(std::move(file), std::move(clock));
}

}  // namespace paxlnk

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "files/file_system.h"
#include "protocol/line_trace.h"

namespace paxlnk {

// The line trace as text, one line per event:
//
//     TIME DIR [HEX] TAKEN-AS      bytes that crossed the line
//     TIME -- status "TEXT"        a status text
//     TIME -- key NAME             a key that acts (Esc)
//     TIME -- line "TEXT"          what happened on the line besides its data (a network
//                                  port's Telnet negotiation, its server's answers)
//
// TIME is the microseconds since the trace began, right-aligned in 10 characters; DIR is "rx"
// for bytes received and "tx" for bytes sent; HEX the bytes as upper-case hex pairs separated
// by blanks ("[]" for a read that got none). Names and texts are quoted with bytes outside
// 0x20..0x7E as \xNN.
//
// Lines are kept in memory and written out when 64 KiB have gathered, when an event or a
// wait comes a second or more after the last write, and when the trace ends (its
// destructor or finish()), so a transfer pays for one write a second and none per byte. A write
// that fails ends the writing; the reason stays in failure().
class TextTrace final : public LineTrace {
 public:
  using Clock = std::function<std::int64_t()>;  // microseconds, from any fixed origin

  TextTrace(std::unique_ptr<WritableFile> file, Clock clock);
  ~TextTrace() override;
  TextTrace(const TextTrace&) = delete;
  TextTrace& operator=(const TextTrace&) = delete;

  bool on() const override { return true; }
  void bytes(LineDirection direction, std::string_view bytes, std::string_view takenAs) override;
  void status(std::string_view text) override;
  void key(std::string_view name) override;
  void lineEvent(std::string_view text) override;
  void flushIfDue() override;

  // Writes out what is kept. False once a write has failed.
  bool flush();
  // Writes out what is kept and closes the file; the trace keeps nothing more. Returns
  // failure(). The destructor does this when it has not been done.
  const std::string& finish();
  // The reason the trace file could not be written ("NAME: reason"); empty while it can.
  const std::string& failure() const { return failure_; }

 private:
  void beginLine(std::string_view direction);
  void endLine();

  std::unique_ptr<WritableFile> file_;
  Clock clock_;
  std::int64_t start_;
  std::int64_t lastWrite_;
  std::string pending_;
  std::string failure_;
};

// The trace in `path`, created (or emptied) there through `files` and timed by `clock`;
// nullptr with the reason in `error` when the file cannot be created or `path` names anything
// but a regular file (a FIFO without a reader would hold the run before it began).
std::unique_ptr<TextTrace> createTextTrace(FileSystem& files, const std::string& path,
                                           TextTrace::Clock clock, std::string& error);

}  // namespace paxlnk

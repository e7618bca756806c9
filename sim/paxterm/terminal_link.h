#pragma once

#include <string>
#include <vector>

#include "files/file_system.h"
#include "protocol/link.h"
#include "protocol/transfer_sink.h"
#include "serial/serial_services.h"
#include "ui/keyboard.h"

namespace paxlnk {

// What the terminal shows: nothing, for nobody looks at paxterm's side. Each status text goes
// to the trace (the acknowledged send's retry texts among them), the retries are counted for
// the session's figures, and an error line is kept.
class TerminalSink final : public TransferSink {
 public:
  explicit TerminalSink(StatusListener& listener) : listener_(listener) {}

  bool draw(Direction, int, std::optional<long> speed) override { return speed.has_value(); }
  void showFile(std::string_view, double) override {}
  void STAT(std::string_view text) override { listener_.status(text); }
  void RTG(double) override {}
  void INIT_PROGR(int, double) override {}
  void PROGRESS() override {}
  void KILL_PROGR() override {}
  void dataStageBegins(long) override {}
  void recordDone(long) override {}
  void retry() override { ++retries_; }
  void dataStageEnds() override {}
  void beforeWait() override {}
  void error(std::string line) override { errors_.push_back(std::move(line)); }

  // Packets that had to come or go again so far.
  long retries() const { return retries_; }

 private:
  StatusListener& listener_;
  long retries_ = 0;
  std::vector<std::string> errors_;
};

// What the protocol code needs besides the line. The terminal has no operator at paxterm's
// side: its keyboard never has a key.
class TerminalLink {
 public:
  explicit TerminalLink(SerialServices& serial, LineTrace& trace = LineTrace::none())
      : sink_(trace), link_{serial, keyboard_, posixFileSystem(), trace, sink_} {}
  TerminalLink(const TerminalLink&) = delete;
  TerminalLink& operator=(const TerminalLink&) = delete;

  Link& link() { return link_; }
  const TerminalSink& sink() const { return sink_; }

 private:
  class NoKeys final : public Keyboard {
    int nextPendingKey() override { return 0; }
  };

  NoKeys keyboard_;
  TerminalSink sink_;
  Link link_;
};

}  // namespace paxlnk

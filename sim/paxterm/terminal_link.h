#pragma once

#include <string>
#include <vector>

#include "base/keyboard.h"
#include "files/file_system.h"
#include "protocol/link.h"
#include "protocol/transfer_events.h"
#include "serial/serial_services.h"

namespace paxlnk {

// What the terminal shows: nothing, for nobody looks at paxterm's side. Each status text goes
// to the trace (the acknowledged send's retry texts among them), the retries are counted for
// the session's figures, and an error line is kept.
class TerminalSink final : public TransferEvents {
 public:
  explicit TerminalSink(StatusListener& listener) : listener_(listener) {}

  void transferBegins(TransferDirection, int, std::optional<long>) override {}
  void fileKnown(std::string_view, double, long) override {}
  void status(std::string_view text) override { listener_.status(text); }
  void dataStageBegins(long) override {}
  void recordDone(long) override {}
  void retry(std::string_view why) override {
    listener_.status(why);
    ++retries_;
  }
  void dataStageEnds(StageEnd) override {}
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

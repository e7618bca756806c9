#include "sim/paxterm/terminal_run.h"

#include <memory>

#include "base/base_name.h"
#include "base/monotonic_time.h"
#include "base/stop_request.h"
#include "protocol/text_trace.h"
#include "sim/paxterm/device_endpoint.h"
#include "sim/paxterm/linger.h"
#include "sim/paxterm/paced_line.h"
#include "sim/paxterm/pty_endpoint.h"
#include "sim/paxterm/receive_session.h"
#include "sim/paxterm/send_session.h"
#include "sim/paxterm/terminal_file.h"
#include "sim/paxterm/terminal_link.h"
#include "sim/paxterm/terminal_port.h"

namespace paxlnk {
namespace {

bool planSend(const Options& options, SendPlan& plan, std::string& error) {
  Bytes content;
  if (!readWholeFile(options.file, content, error)) return false;
  std::vector<Bytes> lines = splitLines(content);
  std::size_t length =
      options.recordLength ? static_cast<std::size_t>(*options.recordLength) : longestLine(lines);
  if (length > 32767) {
    error = options.file + ": the longest line has " + std::to_string(length) +
            " bytes; a record holds at most 32767 (use --record-length)";
    return false;
  }
  plan.recordLength = static_cast<long>(length);
  for (const Bytes& line : lines) plan.records.push_back(makeRecord(line, length));
  plan.name = options.name.value_or(baseName(options.file));
  plan.announcedCount = options.count.value_or(static_cast<long>(plan.records.size()));
  plan.silentAfter = options.silentAfter;
  plan.replugAfter = options.replugAfter;
  plan.replugGap = std::chrono::milliseconds(options.replugGapMs);
  return true;
}

std::unique_ptr<LineEndpoint> openLine(const Options& options, std::ostream& err,
                                       std::string& error) {
  if (!options.device.empty()) return DeviceEndpoint::open(options.device, options.speed, error);
  auto pty = PtyEndpoint::create(options.ptyLink, error);
  if (pty) {
    err << "paxterm: " << options.ptyLink << " -> " << pty->slavePath()
        << "; waiting for the computer to open it" << std::endl;
  }
  return pty;
}

// The trace --trace asks for, timed from now; a file that cannot be created is reported and
// the run goes on untraced.
std::unique_ptr<TextTrace> openTrace(const Options& options, std::ostream& err) {
  if (options.trace.empty()) return nullptr;
  const timespec origin = monotonicNow();
  std::string error;
  std::unique_ptr<TextTrace> trace = createTextTrace(
      posixFileSystem(), options.trace,
      [origin] { return nanosecondsBetween(origin, monotonicNow()) / 1000; }, error);
  if (!trace) err << "paxterm: cannot create the trace file " << error << "; running untraced\n";
  return trace;
}

}  // namespace

int runTerminal(const Options& options, WaitMask mask, std::ostream& out, std::ostream& err) {
  std::string error;
  SendPlan sendPlan;
  if (options.role == Role::Send && !planSend(options, sendPlan, error)) {
    err << "paxterm: " << error << "\n";
    return kTerminalNotSetUp;
  }
  if (options.role == Role::Receive && !makeDirectory(options.dir, error)) {
    err << "paxterm: " << error << "\n";
    return kTerminalNotSetUp;
  }

  // Written out by its destructor on every way out, a stop signal's unwinding included.
  std::unique_ptr<TextTrace> trace = openTrace(options, err);

  // Wake-ups at the modelled deadlines, not up to 50 microseconds after them.
  wakeOnTime();

  std::unique_ptr<LineEndpoint> endpoint = openLine(options, err, error);
  if (!endpoint || !endpoint->awaitComputer(mask, error)) {
    err << "paxterm: " << error << "\n";
    return kTerminalNotSetUp;
  }

  // A computer that opens the line and closes it again before it has sent a byte (a probe, a
  // health check, ser2net opening its device for a connection that went away) has not begun
  // a transfer: the terminal stays in its cradle and waits for the next open.
  for (;;) {
    PacedLine line(*endpoint, options.baud, FaultInjector(options.faults, options.seed, 0),
                   FaultInjector(options.faults, options.seed, 1), mask, options.lineModel);
    line.carryWholeChunks(options.wholeWrites);
    // --replug-after is for a pseudo-terminal only (parseOptions), which can be replugged.
    if (options.replugAfter >= 0) line.allowReplug(dynamic_cast<Replugging&>(*endpoint));
    const long terminalSpeed = options.baud > 0 ? options.baud : endpoint->speed();
    TerminalServices services(line, terminalSpeed);
    TerminalLink terminal(services.serial(),
                          trace ? static_cast<LineTrace&>(*trace) : LineTrace::none());

    bool completed = false;
    std::string summary;
    const auto closedUntouched = [&] {
      return !completed && options.device.empty() && !line.speedAtFirstArrival() &&
             lineDrained(services.serial(), line);
    };
    // A probe, a health check or a server's connection that went away: the terminal waits in
    // its cradle for the computer's next open.
    const auto awaitComputerAgain = [&] {
      err << "paxterm: the computer closed the line before it began; waiting for it again"
          << std::endl;
      if (endpoint->awaitComputer(mask, error)) return true;
      err << "paxterm: " << error << "\n";
      return false;
    };
    // A stop signal ends the session with its summary said as far as it went.
    const auto stopped = [&](const StopRequested& stop, const std::string& role,
                             TransferStats stats, const std::string& stored) {
      if (stats.ended < stats.started) stats.ended = SteadyClock::now();
      out << summaryText(role, false, "stopped by signal " + std::to_string(stop.signalNumber),
                         stats, line.turnarounds(), stored)
          << std::endl;
    };
    if (options.role == Role::Send) {
      SendSession session(line, terminal, sendPlan);
      try {
        completed = session.run();
      } catch (const StopRequested& stop) {
        stopped(stop, "send", session.stats(), "");
        throw;
      }
      if (closedUntouched()) {
        if (!awaitComputerAgain()) return kTerminalNotSetUp;
        continue;
      }
      summary =
          summaryText("send", completed, session.failure(), session.stats(), line.turnarounds());
    } else {
      ReceiveSession session(
          line, terminal.link(),
          ReceivePlan{options.dir, options.silentAfter, options.nakFirst, options.answerAtOnce,
                      options.replugAfter, std::chrono::milliseconds(options.replugGapMs)});
      try {
        completed = session.run();
      } catch (const StopRequested& stop) {
        stopped(stop, "receive", session.stats(), session.storedPath());
        throw;
      }
      if (closedUntouched()) {
        if (!awaitComputerAgain()) return kTerminalNotSetUp;
        continue;
      }
      summary = summaryText("receive", completed, session.failure(), session.stats(),
                            line.turnarounds(), session.storedPath());
    }
    out << summary << std::endl;
    if (options.device.empty() && line.speedAtFirstArrival() &&
        *line.speedAtFirstArrival() != terminalSpeed) {
      // What the computer's side had set the pseudo-terminal to, directly or through a server
      // that holds the slave for it (a speed asked over RFC 2217 shows here), when it is not
      // the speed the terminal runs at.
      err << "paxterm: " << options.ptyLink << ": the line's settings said "
          << *line.speedAtFirstArrival() << " bit/s when the computer's first bytes came, "
          << "the terminal runs at " << terminalSpeed << " bit/s" << std::endl;
    }
    // The last answer must still reach the computer; after a failure the terminal stays,
    // silent, until the computer has given up too, so that the computer's side ends by its
    // own rules and not because the line went away.
    services.serial().SWGTXSPACE(kTerminalPort);  // hands on what the services still hold
    line.flush();
    if (!completed) {
      lingerOnLine(terminal.link(), line, [&services] { discardWhatCame(services.serial()); });
    }
    if (trace && !trace->finish().empty()) {
      err << "paxterm: the trace file is incomplete: " << trace->failure() << "\n";
    }
    return completed ? kTerminalCompleted : kTerminalFailed;
  }
}

}  // namespace paxlnk

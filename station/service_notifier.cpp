/*
 * Turns a station view into one line of text and passes it to systemd, together with the ready and
 * stopping marks. Whether there is a manager to tell is settled once, in the constructor, and
 * send() checks that for each message. The last status is kept so that status() can drop a repeat.
 */
#include "station/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace paxlnk {
namespace {

struct StateCounts {
  int waiting = 0, transferring = 0, gone = 0, failed = 0;
  void operator()(const port_state::Waiting&) { ++waiting; }
  void operator()(const port_state::Done&) { ++waiting; }
  void operator()(const port_state::Receiving&) { ++transferring; }
  void operator()(const port_state::Sending&) { ++transferring; }
  void operator()(const port_state::Gone&) { ++gone; }
  void operator()(const port_state::Failed&) { ++failed; }
};

}  // namespace

std::string serviceStatusLine(const StationView& view) {
  StateCounts counts;
  long files = 0;
  for (const PortView& port : view.ports) {
    // The visitor is passed as an lvalue, so one object adds up over all the ports.
    std::visit(counts, port.state);
    files += port.filesToday;
  }
  return std::to_string(counts.waiting) + " waiting, " + std::to_string(counts.transferring) +
         " transferring, " + std::to_string(counts.gone) + " gone, " +
         std::to_string(counts.failed) + " failed; " + std::to_string(files) +
         (files == 1 ? " file today" : " files today");
}

ServiceNotifier::ServiceNotifier() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  active_ = socket != nullptr && *socket != '\0';
}

// The 0 keeps NOTIFY_SOCKET in the environment, so that later calls still find it; the result is
// dropped, so a failed notification changes nothing for the caller.
void ServiceNotifier::send(const std::string& message) {
  if (!active_) return;
  (void)::sd_notify(0, message.c_str());
}

void ServiceNotifier::ready(const std::string& status) {
  lastStatus_ = status;
  send("READY=1\nSTATUS=" + status);
}

void ServiceNotifier::status(const std::string& status) {
  if (status == lastStatus_) return;
  lastStatus_ = status;
  send("STATUS=" + status);
}

void ServiceNotifier::stopping(const std::string& cause) {
  lastStatus_ = "stopping: " + cause;
  send("STOPPING=1\nSTATUS=" + lastStatus_);
}

}  // namespace paxlnk

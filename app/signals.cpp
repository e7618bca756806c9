#include "app/signals.h"

#include <csignal>
#include <initializer_list>

#include "base/stop_request.h"

namespace paxlnk {
namespace {

extern "C" void onStopSignal(int signalNumber) {
  requestStop(signalNumber);
}

extern "C" void onJobSignal(int signalNumber) {
  noteJobSignal(signalNumber);
}

void handle(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns with EINTR and sees the request
  sigaction(signalNumber, &action, nullptr);
}

// With the handler out of the way, SIGTSTP stops the process as it would have without one
// (so the shell sees a job stopped by SIGTSTP); the handler is back once it is continued.
void stopAsSigtstpWould() {
  handle(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  handle(SIGTSTP, onJobSignal);
}

}  // namespace

void installStopHandlers() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) handle(signalNumber, onStopSignal);
  for (int signalNumber : {SIGTSTP, SIGCONT}) handle(signalNumber, onJobSignal);
  std::signal(SIGPIPE, SIG_IGN);
}

JobControlServices jobControlServices() {
  JobControlServices services;
  services.takeSignals = [] {
    JobSignals signals;
    signals.suspend = takeJobSignal(SIGTSTP);
    signals.continued = takeJobSignal(SIGCONT);
    return signals;
  };
  services.stopProcess = stopAsSigtstpWould;
  return services;
}

}  // namespace paxlnk

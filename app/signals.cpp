#include "app/signals.h"

#include <csignal>
#include <initializer_list>

#include "serial/stop_request.h"

namespace paxlnk {
namespace {

extern "C" void onStopSignal(int signalNumber) {
  requestStop(signalNumber);
}

}  // namespace

void installStopHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns with EINTR and sees the request
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace paxlnk

#include "app/run.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/command_line_fault.h"
#include "app/exit_status.h"
#include "app/failure_report.h"
#include "app/number_reading.h"
#include "app/port_report.h"
#include "app/screen_listener.h"
#include "app/usage_text.h"
#include "base/ascii_case.h"
#include "base/number_text.h"
#include "base/stop_request.h"
#include "protocol/packets.h"
#include "protocol/receive_transfer.h"
#include "protocol/transmit_transfer.h"
#include "ui/screen_layout.h"

namespace paxlnk {
namespace {

constexpr long kDefaultSpeed = 19200;

// The zero-based port for a one-based port number. A number beyond what an int holds is
// held at a billion either way: still no port, and still too wide for the port line.
int portIndex(double oneBased) {
  constexpr double kFarthest = 1e9;
  return static_cast<int>(std::clamp(std::trunc(oneBased), -kFarthest, kFarthest)) - 1;
}

// A speed no port runs at (negative, huge) is passed on as 0, which leaves the speed in force.
long speedValue(double value) {
  return value >= 0 && value < 1e9 ? static_cast<long>(value) : 0;
}

// The command line as the run uses it.
struct Request {
  std::string verb;
  int port = 0;
  long speed = kDefaultSpeed;
  double speedAsTyped = kDefaultSpeed;
  std::string fileName;
  double lineLength = 0;
  double recordCount = 0;
  std::size_t wordCount = 0;
};

Request readRequest(const std::vector<std::string>& words) {
  Request request;
  request.wordCount = words.size();
  request.verb = asciiUpperCase(words[0]);
  // A port word that is not a number, or 0, gives -1, which the serial services refuse.
  if (words.size() > 1) request.port = portIndex(numericValue(words[1]));
  if (words.size() > 2) {
    request.speedAsTyped = numericValue(words[2]);
    request.speed = speedValue(request.speedAsTyped);
  }
  if (words.size() > 3) request.fileName = words[3];
  if (words.size() > 4) request.lineLength = numericValue(words[4]);
  if (words.size() > 5) request.recordCount = numericValue(words[5]);
  return request;
}

// A speed the port does not run at leaves the one in force; the user hears which at exit.
void openPort(RunServices& services, const Request& request) {
  services.serial.SWOPENCOM(request.port, kPortQueueSize, kPortQueueSize);
  if (services.serial.SWSETUART(request.port, request.speed, 0, 8, 1) != SWCNOPORT) return;
  std::optional<long> inForce = services.serial.SWGETBAUD(request.port);
  if (inForce && *inForce != request.speed) {
    services.errors.push_back(plainDecimal(request.speedAsTyped) +
                              " bit/s is not a speed the port runs at; it ran at " +
                              std::to_string(*inForce));
  }
}

// Writes the overall result, leaves the cursor below the box and closes the port. A transfer
// that could not even draw its screen found the port closed: that is the port's failure.
// A transfer that did not complete leaves one line on stderr that says where and why it
// ended; `outcome` is how the stages saw it.
int finishTransfer(RunServices& services, TransferEvents& screen, const Request& request,
                   std::optional<bool> completed, TransferDirection direction,
                   TransferOutcome outcome, const char* success, const char* failure) {
  if (!completed.has_value()) {
    services.console.placeCursor(layout::kPromptRow, 0);
    services.console.showCursor();
    services.errors.push_back(portNotOpenReport(services.serial, request.port));
    return kExitPortNotOpen;
  }
  screen.status(*completed ? success : failure);
  services.console.placeCursor(layout::kPromptRow, 0);
  if (!*completed && services.serial.lineEndedAtOnce(request.port)) {
    // The server took the connection only to end it (ser2net without its serial device):
    // the port never worked, as when that end comes during the open.
    services.errors.push_back(
        portNotOpenReport(request.port, services.serial.lineFailure(request.port)));
    services.serial.SWCLOSECOM(request.port, 0);
    return kExitPortNotOpen;
  }
  if (std::string why = services.serial.lineFailure(request.port); !why.empty()) {
    services.errors.push_back("the line stopped working: " + why);
    outcome.lineWasLost();
  }
  if (!*completed) services.errors.push_back(failureLine(direction, outcome));
  services.serial.SWCLOSECOM(request.port, 0);
  return *completed ? kExitSuccess : kExitTransferFailed;
}

// Runs a transfer; a stop signal on the way leaves its failure line before it ends the run.
template <typename Transfer>
std::optional<bool> runStoppably(RunServices& services, TransferDirection direction,
                                 const TransferOutcome& outcome, Transfer transfer) {
  try {
    return transfer();
  } catch (const StopRequested& stop) {
    TransferOutcome stopped = outcome;
    stopped.stopped("by " + signalWord(stop.signalNumber));
    services.errors.push_back(failureLine(direction, stopped));
    throw;
  }
}

}  // namespace

int PAXLNK(const std::vector<std::string>& words, RunServices& services) {
  Console& console = services.console;
  console.clear();
  console.placeCursor(0, 0);
  if (words.empty() || (words.size() == 1 && words[0] == kHelpOption)) {
    writeUsageText(console);
    console.placeCursor(console.row(), console.column());
    return kExitSuccess;
  }
  // A mistyped command line is a failure a script or a service's restart rule can see.
  if (std::string fault = commandLineFault(words); !fault.empty()) {
    writeUsageText(console);
    console.placeCursor(console.row(), console.column());
    services.errors.push_back(std::move(fault));
    return kExitUsage;
  }
  const Request request = readRequest(words);
  console.hideCursor();

  ScreenListener screen(console, services.serial, services.errors, &services.trace);
  Link link{services.serial, services.keyboard, services.files, services.trace, screen};
  int status = kExitSuccess;
  if (request.verb == "RECEIVE") {
    openPort(services, request);
    traceLineEvents(link, request.port);  // the negotiation and the settings' answers
    ReceiveTransfer transfer(link);
    const TransferOutcome& outcome = transfer.state().outcome;
    const std::optional<bool> completed =
        runStoppably(services, TransferDirection::Receive, outcome,
                     [&] { return transfer.PIT_RECV(request.port); });
    status = finishTransfer(services, screen, request, completed, TransferDirection::Receive,
                            outcome, "Successful Receive", "Receive operation failed");
  } else {  // TRANSMIT with its five words: commandLineFault() let nothing else through
    if (std::trunc(request.lineLength) > kMaxTransmitRecordLength) {
      services.errors.push_back("record length " + plainDecimal(request.lineLength) +
                                " is longer than the " + std::to_string(kMaxTransmitRecordLength) +
                                " bytes a data packet can carry; nothing was sent");
      console.showCursor();
      return kExitTransferFailed;
    }
    if (!announcedNameFits(request.fileName)) {
      services.errors.push_back("the file name " + announcedName(request.fileName) +
                                " is longer than the " + std::to_string(kFileNameFieldLength) +
                                " bytes the sizing packet carries; nothing was sent");
      console.showCursor();
      return kExitTransferFailed;
    }
    openPort(services, request);
    traceLineEvents(link, request.port);  // the negotiation and the settings' answers
    TransmitTransfer transfer(link);
    const TransferOutcome& outcome = transfer.state().outcome;
    const std::optional<bool> completed =
        runStoppably(services, TransferDirection::Transmit, outcome, [&] {
          return transfer.PIT_TRAN(request.port, request.fileName, request.lineLength,
                                   request.recordCount);
        });
    status = finishTransfer(services, screen, request, completed, TransferDirection::Transmit,
                            outcome, "Successful Transmission", "Transmit operation failed");
  }
  console.showCursor();
  return status;
}

}  // namespace paxlnk

// paxlnk: moves record files between this computer and a data-collection terminal over a
// serial line. See README.md for the command forms and exit statuses.
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line_fault.h"
#include "app/exit_status.h"
#include "app/run.h"
#include "app/signals.h"
#include "app/site_run.h"
#include "app/station_run.h"
#include "app/trace_request.h"
#include "base/environment.h"
#include "base/hex_text.h"
#include "base/monotonic_time.h"
#include "base/stop_request.h"
#include "files/file_system.h"
#include "host/ports_listing.h"
#include "protocol/error_log.h"
#include "serial/machine_services.h"
#include "serial/network/network_address.h"
#include "ui/screen_layout.h"
#include "ui/terminal_ui.h"

namespace {

// Each line of `text` with `prefix`, shown safely: whatever a line holds (an environment
// value, a received name, an OS text, what the machine's files say) reaches the terminal
// without a byte that could act on it (shownSafely). The one place where lines are escaped.
void writeLinesSafely(std::ostream& out, const std::vector<std::string>& lines,
                      std::string_view prefix) {
  for (const std::string& line : lines) out << prefix << paxlnk::shownSafely(line) << '\n';
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace paxlnk;
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == kVersionOption) {
    std::cout << versionLine("paxlnk") << '\n';
    return kExitSuccess;
  }
  if (isPortsCommand(words)) {
    // Plain text, no panel: the terminal is left as it is, and no device is opened.
    writeLinesSafely(std::cout,
                     linesOf(portsListing(HostFiles("/"), currentIdentity(), processEnvironment,
                                          networkPortFacts)),
                     "");
    return kExitSuccess;
  }
  // The office's view of the site's store: plain lines, no panel, no device.
  if (isSiteCommand(words)) return runSite(words);
  installStopHandlers();
  wakeOnTime();
  // A station runs until it is stopped, with a dashboard or log lines of its own; a STATION
  // command line it cannot use gets the usage text below, as any other.
  if (const auto stationPorts = stationCommand(words)) return runStation(*stationPorts);

  ErrorLog errors;
  int status = kExitSuccess;
  std::unique_ptr<TextTrace> trace =
      openRequestedTrace(processEnvironment("PAXLNK_TRACE"), posixFileSystem(), errors);
  {
    TerminalUi ui(jobControlServices());
    auto machine = std::make_unique<MachineServices>();
    SerialServices& serial = machine->serial;
    RunServices services{
        serial,        ui.console(),
        ui.keyboard(), posixFileSystem(),
        errors,        trace ? static_cast<LineTrace&>(*trace) : LineTrace::none()};
    try {
      status = PAXLNK(words, services);
    } catch (const StopRequested& stop) {
      status = exitStatusForSignal(stop.signalNumber);
      ui.console().placeCursor(layout::kPromptRow, 0);
      ui.console().showCursor();
    }
    // Advice about the line (a slow USB adapter) comes after the run's own reports.
    for (std::string& notice : serial.notices()) errors.push_back(std::move(notice));
    machine.reset();  // closes the port: queued bytes leave, its settings come back
    ui.finish();      // the terminal in its normal state, or the final screen as text
    for (std::string& failure : ui.failures()) errors.push_back(std::move(failure));
  }
  closeTrace(std::move(trace), errors);  // on every way out: the end, a failure, Esc, a signal
  writeLinesSafely(std::cerr, errors, "paxlnk: ");
  return status;
}

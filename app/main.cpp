// paxlnk: moves record files between this computer and a data-collection terminal over a
// serial line. See README.md for the command forms and exit statuses.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "app/ports_listing.h"
#include "app/run.h"
#include "app/signals.h"
#include "app/trace_request.h"
#include "files/file_system.h"
#include "serial/linux_serial.h"
#include "serial/stop_request.h"
#include "ui/screen_layout.h"
#include "ui/terminal_ui.h"

int main(int argc, char** argv) {
  using namespace paxlnk;
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (isPortsCommand(words)) {
    // Plain text, no panel: the terminal is left as it is, and no device is opened.
    std::cout << portsListing(HostFiles("/"), currentIdentity(), processEnvironment);
    return kExitSuccess;
  }
  installStopHandlers();

  ErrorLog errors;
  int status = kExitSuccess;
  std::unique_ptr<TextTrace> trace =
      openRequestedTrace(std::getenv("PAXLNK_TRACE"), posixFileSystem(), errors);
  {
    TerminalUi ui(jobControlServices());
    std::unique_ptr<SerialServices> serial = makeLinuxSerialServices();
    RunServices services{
        *serial,       ui.console(),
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
    for (std::string& notice : serial->notices()) errors.push_back(std::move(notice));
    serial.reset();  // closes the port: queued bytes leave, its settings come back
    ui.finish();     // the terminal in its normal state, or the final screen as text
    for (std::string& failure : ui.failures()) errors.push_back(std::move(failure));
  }
  closeTrace(std::move(trace), errors);  // on every way out: the end, a failure, Esc, a signal
  for (const std::string& error : errors) std::cerr << "paxlnk: " << error << '\n';
  return status;
}

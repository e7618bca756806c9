#pragma once

#include <string>
#include <vector>

#include "base/keyboard.h"
#include "files/file_system.h"
#include "protocol/error_log.h"
#include "protocol/link.h"
#include "serial/serial_services.h"
#include "ui/console.h"

namespace paxlnk {

// The services one run of the program works with.
struct RunServices {
  SerialServices& serial;
  Console& console;
  Keyboard& keyboard;
  FileSystem& files;
  ErrorLog& errors;  // reported on stderr at exit, after the terminal is restored
  LineTrace& trace;  // LineTrace::none() when the run is not traced
};

// The run: the usage text, or one transfer on the port it opens, closes and reports on.
//
// Reads the command-line words (verb, port, speed, and for transmit the file name, record
// length and record count), writes the overall result on the status line and, for a transfer
// that did not complete, a line on where and why it ended. Returns the process exit status
// (see exit_status.h).
int PAXLNK(const std::vector<std::string>& words, RunServices& services);

}  // namespace paxlnk

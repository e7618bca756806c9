#pragma once

// Runs the real paxlnk binary as a process, with COM1 mapped to the slave side of a
// pseudo-terminal whose master side the test plays as the terminal.

#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/temp_directory.h"
#include "tests/support/line_bytes.h"

namespace paxlnk::testing {

// Runs the program as an ordinary user, for whom permissions and TIOCEXCL count.
inline const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                                   "--clear-groups"};

struct ProgramResult {
  int exitStatus = -1;
  std::string screen;  // stdout: the final screen as text
  std::string errors;  // stderr
};

class Program {
 public:
  // Starts build/paxlnk with `arguments` in `directory`, PAXLNK_COM1 set to `com1` (unset when
  // empty), stdin from `keys` and what type() adds (closed by wait()). A `launcher` (such as
  // kAsNobody) runs the program through that command.
  Program(const std::vector<std::string>& arguments, const std::string& directory,
          const std::string& com1, const std::string& keys = "",
          const std::vector<std::string>& launcher = {});
  ~Program();
  void signal(int signalNumber);
  void type(const std::string& keys);
  ProgramResult wait();
  // The same, but a program still running after `limitMs` is killed (exit status 128 + 9),
  // so a run that hangs fails its test at once instead of holding it to the ctest timeout.
  ProgramResult wait(int limitMs);

 private:
  int pid_ = -1;
  int keysFd_ = -1, outFd_ = -1, errFd_ = -1;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace paxlnk::testing

// paxlnk drawing its panel on a terminal, with environment values that hold an escape
// sequence: every line it leaves on stderr shows the bytes outside printable ASCII as \xNN.
#include <algorithm>

#include "e2e/job_shell.h"
#include "e2e/link_fixture.h"

namespace paxlnk::e2e {
namespace {

class EscapedStderrTest : public LinkFixture {};

TEST_F(EscapedStderrTest, EnvironmentValuesOnStderrAreEscaped) {
  const std::string retitle = "\x1b]0;owned\x07";
  const std::string shown = "\\x1B]0;owned\\x07";
  Spawn spawn;
  spawn.argv = {PAXLNK_BINARY, "RECEIVE", "1", "19200"};
  spawn.cwd = dir_ + "/computer";
  spawn.env = {{"PAXLNK_COM1", dir_ + "/port" + retitle},
               {"PAXLNK_TRACE", dir_ + "/none" + retitle + "/t"},
               {"PAXLNK_CHARSET", "utf" + retitle + "\xc3\xa9"},
               {"TERM", "xterm"},
               {"LANG", "C"},
               {"LC_ALL", ""},
               {"LC_CTYPE", ""}};
  spawn.stderrPath = dir_ + "/paxlnk.err";
  JobShell shell(spawn);
  ASSERT_EQ(shell.wait(kHangBound), 1) << diagnostics();

  const std::string errors = computerErrors();
  EXPECT_TRUE(std::all_of(errors.begin(), errors.end(), [](unsigned char c) {
    return c == '\n' || (c >= 0x20 && c <= 0x7E);
  })) << errors;
  for (const std::string& line :
       {"paxlnk: PAXLNK_CHARSET=utf" + shown + "\\xC3\\xA9 is not utf8, vt100 or ascii",
        "paxlnk: cannot create the trace file " + dir_ + "/none" + shown + "/t:",
        "paxlnk: COM1 did not open: " + dir_ + "/port" + shown + " does not exist"}) {
    EXPECT_NE(errors.find(line), std::string::npos) << line << "\nin\n" << errors;
  }
}

}  // namespace
}  // namespace paxlnk::e2e

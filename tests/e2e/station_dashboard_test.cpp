// The station's dashboard on a terminal, read through the screen model: a row per port with
// its state, the keys, the question before a stop, and job control as the panel has it.
#include <signal.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "e2e/job_shell.h"
#include "e2e/job_shell_screen.h"
#include "e2e/station_fixture.h"
#include "ui/virtual_terminal.h"

namespace paxlnk::e2e {
namespace {

using paxlnk::testing::TerminalEncoding;
using paxlnk::testing::VirtualTerminal;

class StationDashboardTest : public StationFixture {
 protected:
  std::unique_ptr<JobShell> startDashboard(const std::vector<std::string>& words, int ports) {
    Spawn spawn;
    spawn.argv = {PAXLNK_BINARY, "STATION"};
    spawn.argv.insert(spawn.argv.end(), words.begin(), words.end());
    spawn.cwd = dir_ + "/station";
    spawn.env = portMapping(ports);
    spawn.env.insert(spawn.env.end(), {{"TERM", "xterm"},
                                       {"LANG", "C"},
                                       {"LC_ALL", ""},
                                       {"LC_CTYPE", ""},
                                       {"PAXLNK_CHARSET", ""}});
    spawn.stderrPath = dir_ + "/station.err";
    return std::make_unique<JobShell>(spawn);
  }
  // True once `row` of the screen holds `text` (within `limit`).
  static bool shows(const JobShell& shell, int row, const std::string& text,
                    std::chrono::milliseconds limit = kHangBound) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (rowText(screenOf(shell), row).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "row " << row << " never showed \"" << text
                      << "\": " << rowText(screenOf(shell), row);
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // The screen once the cursor is shown below the panel (row 24), or as it is after a long wait:
  // what the program wrote last reaches the shell's reader in the reader's time, which a busy
  // machine makes late.
  static VirtualTerminal givenBack(const JobShell& shell) {
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    for (;;) {
      VirtualTerminal shown = screenOf(shell);
      if ((shown.cursorVisible() && shown.cursorRow() == 24) ||
          std::chrono::steady_clock::now() > deadline) {
        return shown;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
};

TEST_F(StationDashboardTest, ARowPerPortItsStateTheQuestionAndTheStop) {
  // A file for COM1's terminal, put there long ago.
  std::filesystem::create_directories(stationPath("outbox"));
  writeFile(stationPath("outbox/ORDER.TXT"), storedFile(textLines(30, 20, 1)));
  utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
  ::utime(stationPath("outbox/ORDER.TXT").c_str(), &old);
  auto shell = startDashboard({"1", "2:9600"}, 2);
  // Rows 2 and 3: COM1 and COM2 in the order of the command line, both gone for now.
  ASSERT_TRUE(shows(*shell, 2, "COM1"));
  ASSERT_TRUE(shows(*shell, 3, "COM2"));
  EXPECT_TRUE(shows(*shell, 3, "gone: waiting for the device"));
  EXPECT_NE(rowText(screenOf(*shell), 2).find("/COM1 "), std::string::npos);  // its device

  // A terminal set to receive stays in its cradle after the file: the row shows it done.
  auto terminal = startTerminal(1, {"receive"});
  EXPECT_TRUE(shows(*shell, 2, "done ORDER.TXT"));
  EXPECT_TRUE(shows(*shell, 2, "30 records, at "));
  EXPECT_TRUE(shows(*shell, 22, "1 file"));

  // Ctrl-Z gives the terminal back; fg draws the dashboard anew.
  shell->type("\x1a");
  ASSERT_EQ(shell->nextEvent(kHangBound), "stopped " + std::to_string(SIGTSTP));
  const VirtualTerminal stopped = givenBack(*shell);
  EXPECT_TRUE(stopped.cursorVisible());
  EXPECT_EQ(stopped.cursorRow(), 24);
  shell->foreground();
  ASSERT_EQ(shell->nextEvent(kHangBound), "continued");
  EXPECT_TRUE(shows(*shell, 2, "COM1"));

  // q asks; any other key answers no; q and y stop.
  shell->type("q");
  EXPECT_TRUE(shows(*shell, 23, "Stop the station?"));
  shell->type("n");
  EXPECT_TRUE(shows(*shell, 23, "q or Esc: stop"));
  shell->type("q");
  EXPECT_TRUE(shows(*shell, 23, "Stop the station?"));
  shell->type("y");
  EXPECT_EQ(shell->wait(kHangBound), 0);
  const VirtualTerminal shown = givenBack(*shell);
  EXPECT_TRUE(shown.problems().empty()) << shown.problems().front();
  EXPECT_TRUE(shown.cursorVisible());
  EXPECT_EQ(shown.cursorRow(), 24);
  EXPECT_EQ(contentOf(dir_ + "/station.err"), "");
  EXPECT_EQ(filesIn(stationPath("outbox/sent")).size(), 1u);
  EXPECT_EQ(contentOf(terminalPath(1, "ORDER.TXT")), storedFile(textLines(30, 20, 1)));
}

// The dashboard follows the window as it is resized: larger, its frame at the new edges; too
// small, the line that says so; back to 80 x 25, the dashboard as before. The station serves
// throughout and stops as ever.
TEST_F(StationDashboardTest, ItFollowsTheTerminalsSize) {
  auto shell = startDashboard({"1"}, 1);
  ASSERT_TRUE(shows(*shell, 23, "q or Esc: stop"));
  // Until `row` of the `rows` x `columns` screen holds `text` (within a margin a busy machine
  // cannot eat: the station looks at the size a few times a second).
  const auto showsAt = [&](int rows, int columns, int row, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (rowText(screenOf(*shell, rows, columns), row, columns).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << columns << " x " << rows << ": row " << row << " never showed \"" << text
                      << "\": " << rowText(screenOf(*shell, rows, columns), row, columns);
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return true;
  };

  shell->resize(40, 120);
  ASSERT_TRUE(showsAt(40, 120, 38, "q or Esc: stop"));
  EXPECT_TRUE(showsAt(40, 120, 37, "Today: 0 files"));
  const VirtualTerminal large = screenOf(*shell, 40, 120);
  EXPECT_EQ(large.cell(0, 119).ch, U'┐') << "the top right corner";
  EXPECT_EQ(large.cell(38, 119).ch, U'┘') << "the bottom right corner";
  EXPECT_EQ(rowText(large, 1, 120).find("Files Fails"), 108u) << rowText(large, 1, 120);

  shell->resize(20, 70);
  EXPECT_TRUE(showsAt(20, 70, 0, "the dashboard needs 80 x 25, the terminal is 70 x 20"));

  shell->resize(25, 80);
  EXPECT_TRUE(shows(*shell, 23, "q or Esc: stop"));
  EXPECT_TRUE(shows(*shell, 2, "COM1"));
  shell->type("q");
  EXPECT_TRUE(shows(*shell, 23, "Stop the station?"));
  shell->type("y");
  EXPECT_EQ(shell->wait(kHangBound), 0);
  EXPECT_EQ(givenBack(*shell).cursorRow(), 24);
  EXPECT_EQ(contentOf(dir_ + "/station.err"), "");
}

}  // namespace
}  // namespace paxlnk::e2e

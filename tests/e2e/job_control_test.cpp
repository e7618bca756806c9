// Ctrl-Z, fg and bg: paxlnk under a shell with job control on a pseudo-terminal, in a
// locale without UTF-8 (the panel in the DEC line-drawing set), receiving from paxterm.
#include <filesystem>
#include <regex>
#include <thread>

#include "e2e/job_shell.h"
#include "e2e/job_shell_screen.h"
#include "e2e/link_fixture.h"
#include "ui/virtual_terminal.h"

namespace paxlnk::e2e {
namespace {

using paxlnk::testing::TerminalEncoding;
using paxlnk::testing::VirtualTerminal;

bool keyMode(const termios& settings) {
  return (settings.c_lflag & (ICANON | ECHO)) == 0;
}

class JobControlTest : public LinkFixture {
 protected:
  // paxterm sends `records` at `speed` bit/s (at 9600 about 30 records a second); paxlnk
  // receives them.
  std::unique_ptr<JobShell> startTransfer(const std::vector<std::string>& records,
                                          const std::string& speed) {
    std::string lines;
    for (const std::string& record : records) lines += record + "\n";
    writeFile(terminalPath("JOB.DAT"), lines);
    terminal_ = startTerminal({"send", "JOB.DAT", "--baud", speed});
    Spawn spawn;
    spawn.argv = {PAXLNK_BINARY, "RECEIVE", "1", speed};
    spawn.cwd = dir_ + "/computer";
    spawn.env = {{"PAXLNK_COM1", link_}, {"TERM", "xterm"}, {"LANG", "C"},
                 {"LC_ALL", ""},         {"LC_CTYPE", ""},  {"PAXLNK_CHARSET", ""}};
    spawn.stderrPath = dir_ + "/paxlnk.err";
    return std::make_unique<JobShell>(spawn);
  }

  // The "Records to go" figure on the screen, -1 while there is none.
  static long recordsToGo(const VirtualTerminal& shown) {
    std::smatch figure;
    const std::string row = rowText(shown, 14);
    if (!std::regex_search(row, figure, std::regex("Records to go: +(\\d+)"))) return -1;
    return std::stol(figure[1]);
  }
  static bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // The data stage has begun and the keyboard is in key mode.
  static bool inTheDataStage(const JobShell& shell, long total) {
    return within(kHangBound, [&] {
      const long left = recordsToGo(screenOf(shell));
      return left >= 0 && left < total && keyMode(shell.settings());
    });
  }
  long bytesReceived() const {
    long bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/computer")) {
      if (entry.is_regular_file()) bytes += static_cast<long>(entry.file_size());
    }
    return bytes;
  }

  // Ctrl-Z in the data stage: the program stops, and the terminal is as it was before.
  void stopWithCtrlZ(JobShell& shell) {
    shell.type("\x1a");
    ASSERT_EQ(shell.nextEvent(kHangBound), "stopped " + std::to_string(SIGTSTP));
    const termios now = shell.settings();
    EXPECT_EQ(now.c_lflag, shell.settingsBefore().c_lflag);
    EXPECT_EQ(now.c_cc[VMIN], shell.settingsBefore().c_cc[VMIN]);
    // What the program wrote before it stopped reaches the shell's reader in the reader's time,
    // which a busy machine makes late.
    within(kHangBound, [&] {
      const VirtualTerminal shown = screenOf(shell);
      return shown.cursorVisible() && shown.autowrap() && shown.cursorRow() == 22;
    });
    const VirtualTerminal shown = screenOf(shell);
    EXPECT_TRUE(shown.problems().empty()) << shown.problems().front();  // seven bits only
    EXPECT_TRUE(shown.cursorVisible());
    EXPECT_FALSE(shown.lineDrawing()) << "stopped in the line-drawing set";
    EXPECT_TRUE(shown.autowrap());
    EXPECT_EQ(shown.foreground(), -1);
    EXPECT_EQ(shown.cursorRow(), 22);
  }

  // fg: key mode again, and the whole screen drawn anew. A job running in the background
  // gets its SIGCONT too, but the shell sees no change of state.
  void continueInTheForeground(JobShell& shell, bool stopped) {
    const int clears = screenOf(shell).clears();
    shell.foreground();
    if (stopped) {
      ASSERT_EQ(shell.nextEvent(kHangBound), "continued");
    }
    EXPECT_TRUE(within(kHangBound, [&] { return keyMode(shell.settings()); }))
        << "no key mode after fg";
    EXPECT_TRUE(within(kHangBound, [&] {
      const VirtualTerminal shown = screenOf(shell);
      return shown.clears() > clears &&
             rowText(shown, 8).find("Comm Port: COM1") != std::string::npos;
    })) << "no redraw after fg";
    const VirtualTerminal shown = screenOf(shell);
    EXPECT_EQ(shown.cell(6, 10).ch, U'┌');
    EXPECT_FALSE(shown.cursorVisible());
  }

  std::unique_ptr<ChildProcess> terminal_;
};

TEST_F(JobControlTest, CtrlZGivesTheTerminalBackAndAfterFgEscStillEndsTheTransfer) {
  const auto records = recordsOfEveryByte(400, 20, '\n');
  auto shell = startTransfer(records, "9600");
  ASSERT_TRUE(inTheDataStage(*shell, 400)) << rowText(screenOf(*shell), 14);
  stopWithCtrlZ(*shell);
  std::this_thread::sleep_for(300ms);
  continueInTheForeground(*shell, true);

  shell->type("\x1b");
  EXPECT_EQ(shell->wait(kHangBound), 2);
  EXPECT_EQ(exitStatus(*terminal_, kHangBound, "paxterm"), 1);
  EXPECT_TRUE(within(kHangBound, [&] {
    const VirtualTerminal shown = screenOf(*shell);
    return rowText(shown, 12).find("Receive operation failed") != std::string::npos &&
           shown.cursorVisible();
  })) << rowText(screenOf(*shell), 12);
}

TEST_F(JobControlTest, InTheBackgroundTheTransferGoesOnWithoutTouchingTheTerminal) {
  // About nine seconds on the line: still under way when Ctrl-Z comes, however late.
  const auto records = recordsOfEveryByte(600, 20, '\n');
  auto shell = startTransfer(records, "19200");
  ASSERT_TRUE(inTheDataStage(*shell, 600)) << rowText(screenOf(*shell), 14);
  stopWithCtrlZ(*shell);
  shell->background();
  ASSERT_EQ(shell->nextEvent(kHangBound), "continued");

  // A second in the background: no stop for reading the keyboard or setting its mode, the
  // terminal's settings and screen left alone, the records coming in.
  const long bytesBefore = bytesReceived();
  const std::size_t written = shell->output().size();
  EXPECT_EQ(shell->nextEvent(1s), std::nullopt);
  EXPECT_FALSE(keyMode(shell->settings()));
  EXPECT_EQ(shell->output().size(), written) << "drawn on the shell's screen";
  EXPECT_GT(bytesReceived(), bytesBefore) << "the transfer stood still in the background";

  continueInTheForeground(*shell, false);
  EXPECT_EQ(shell->wait(kHangBound), 0);
  EXPECT_EQ(exitStatus(*terminal_, kHangBound, "paxterm"), 0);
  EXPECT_EQ(contentOf(computerPath("JOB.DAT")), asStoredFile(records));
  EXPECT_TRUE(within(kHangBound, [&] {
    return rowText(screenOf(*shell), 12).find("Successful Receive") != std::string::npos;
  })) << rowText(screenOf(*shell), 12);
}

}  // namespace
}  // namespace paxlnk::e2e

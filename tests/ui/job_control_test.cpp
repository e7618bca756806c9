// What the program does with the terminal across Ctrl-Z, fg and bg, with the shell played by
// the test: the signals that arrive, and whether the process group owns the terminal.
#include "ui/job_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/pseudo_terminal.h"

namespace paxlnk {
namespace {

// Records what it is asked to do in `events`, one word each.
class RecordingOutput final : public TerminalOutput {
 public:
  explicit RecordingOutput(std::string& events) : events_(events) {}
  void present(const Console&) override {}
  void finish(const Console&) override {}
  const std::string& failure() const override { return failure_; }
  void suspend(int promptRow, bool quietly) override {
    events_ += quietly ? "quiet " : "give-back@" + std::to_string(promptRow) + " ";
  }
  void resume() override { events_ += "redraw "; }

 private:
  std::string& events_;
  std::string failure_;
};

struct Step {
  JobSignals signals;
  bool foreground;  // what the terminal says about its owner during the step
  long tick;
  const char* events;  // what the step did
  bool drawn;          // what settle() said
  int keyMode;         // 1: the terminal in key mode after the step, 0: not, -1: as it was
};

struct Case {
  const char* name;
  bool startsInForeground;
  const char* startEvents;
  std::vector<Step> steps;
};

constexpr JobSignals kNone{};
constexpr JobSignals kCtrlZ{true, false};
constexpr JobSignals kContinued{false, true};

TEST(JobControlTest, StopsGiveTheTerminalBackAndTheForegroundGetsItAgain) {
  const Case cases[] = {
      {"Ctrl-Z, fg", true, "", {{kCtrlZ, true, 1, "give-back@22 stop redraw ", true, 1}}},
      {"Ctrl-Z, bg, fg",
       true,
       "",
       {{kCtrlZ, false, 1, "give-back@22 stop ", false, 0},
        {kNone, true, 1, "", false, 0},  // the owner is looked at once a tick
        {kNone, true, 2, "redraw ", true, 1}}},
      {"SIGSTOP, fg", true, "", {{kContinued, true, 1, "redraw ", true, 1}}},
      {"SIGSTOP, bg, fg",
       true,
       "",
       {{kContinued, false, 1, "quiet ", false, -1},  // the terminal as the stop left it
        {kContinued, true, 1, "redraw ", true, 1}}},
      {"started in the background, fg",
       false,
       "quiet ",
       {{kNone, false, 1, "", false, 0}, {kContinued, true, 1, "redraw ", true, 1}}},
      {"kill -TSTP in the background",
       false,
       "quiet ",
       {{kCtrlZ, false, 1, "stop ", false, 0}, {kNone, true, 2, "redraw ", true, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::PseudoTerminal pty(O_CLOEXEC, true);
    const int slave = pty.slave();
    termios original{};
    ASSERT_EQ(::tcgetattr(slave, &original), 0);

    std::string events;
    JobSignals signals;
    bool foreground = c.startsInForeground;
    long tick = 0;
    JobControlServices services;
    services.takeSignals = [&] { return std::exchange(signals, JobSignals{}); };
    services.stopProcess = [&] {
      events += "stop ";
      signals.continued = true;  // the SIGCONT that ends a stop
    };
    services.inForeground = [&] { return foreground; };
    RecordingOutput output(events);
    TerminalKeyboard keyboard(
        slave, [&] { return tick; }, {}, c.startsInForeground);
    JobControl jobs(output, keyboard, services, 22, [&] { return tick; });
    EXPECT_EQ(events, c.startEvents);

    for (const Step& step : c.steps) {
      events.clear();
      signals = step.signals;
      foreground = step.foreground;
      tick = step.tick;
      EXPECT_EQ(jobs.settle(), step.drawn) << "step with events " << step.events;
      EXPECT_EQ(events, step.events);
      termios now{};
      ASSERT_EQ(::tcgetattr(slave, &now), 0);
      if (step.keyMode >= 0) {
        EXPECT_EQ((now.c_lflag & ICANON) == 0, step.keyMode == 1) << "step with " << step.events;
      }
    }
  }
}

TEST(JobControlTest, AScreenWithItsOwnPromptRowGetsTheCursorThereOnCtrlZ) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  std::string events;
  JobSignals signals = kCtrlZ;
  JobControlServices services;
  services.takeSignals = [&] { return std::exchange(signals, JobSignals{}); };
  services.stopProcess = [&] { events += "stop "; };
  RecordingOutput output(events);
  TerminalKeyboard keyboard(keys[0]);
  JobControl jobs(output, keyboard, services, 22);
  jobs.setPromptRow(24);
  jobs.settle();
  EXPECT_EQ(events, "give-back@24 stop redraw ");
  ::close(keys[0]);
  ::close(keys[1]);
}

}  // namespace
}  // namespace paxlnk

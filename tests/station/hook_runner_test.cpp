// The hook after each arrival: real programs (small scripts the tests write), started without
// a shell, one at a time per port, never holding anyone up.
#include "station/hook_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace paxlnk {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Kind = HookOutcome::Kind;

// The lines of output the runner tells, with their port.
class OutputLines {
 public:
  HookRunner::Output output() {
    return [this](const HookRequest& request, const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(request.port + " " + line);
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The outcomes as the runner reports them, in order, waited for without sleeping.
class Outcomes {
 public:
  HookRunner::Report report() {
    return [this](const HookOutcome& outcome) {
      std::lock_guard<std::mutex> lock(mutex_);
      all_.push_back(outcome);
      arrived_.notify_all();
    };
  }
  // The first `count` outcomes; fewer when they do not come within a generous time.
  std::vector<HookOutcome> waitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, 60s, [&] { return all_.size() >= count; });
    return all_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<HookOutcome> all_;
};

class HookRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/paxlnk-hook-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);  // where the station runs, and its hooks
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  // A hook: a shell script is a program like any other, started by its #! line.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = directory_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    return path;
  }
  static std::string contentOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static HookRequest request(const std::string& port, const std::string& path = "inbox/F") {
    return {port, "/dev/ttyUSB2", "DATA.TXT", 80, 120, path};
  }

  std::string directory_;
  std::filesystem::path previous_;
};

TEST_F(HookRunnerTest, TheArgumentAndTheEnvironmentArriveExactly) {
  // A descriptor the station holds open (a cradle's line, say) must not reach the hook.
  const int held = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(held, 3);
  ::setenv("PAXLNK_HELD_FD", std::to_string(held).c_str(), 1);
  ::setenv("PAXLNK_PORT", "stale", 1);  // replaced, not doubled
  const std::string hook = script("hook", R"(
printf '%s|%s' "$#" "$1" > args.out
env > env.out
cat > stdin.out
if [ -e "/dev/fd/$PAXLNK_HELD_FD" ]; then echo open; else echo closed; fi > held.out
echo "to stdout"
echo "to stderr" >&2
)");
  OutputLines output;
  Outcomes outcomes;
  {
    HookRunner runner(hook, output.output(), outcomes.report());
    runner.run({"COM3", "/dev/ttyUSB2", "A:\\DATA \x01\xE9.TXT", 80, 120,
                "inbox/20261225T194501Z-COM3-DATA \x01\xE9.TXT"});
    const std::vector<HookOutcome> done = outcomes.waitFor(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].succeeded()) << done[0].text;
    EXPECT_EQ(done[0].text, "exited with status 0");
  }
  ::close(held);
  ::unsetenv("PAXLNK_PORT");

  // The path as it is, absolute, a byte of any value included: only the environment escapes.
  EXPECT_EQ(contentOf("args.out"),
            "1|" + directory_ + "/inbox/20261225T194501Z-COM3-DATA \x01\xE9.TXT");
  // Each variable once, with its value; the station's own variables are passed on.
  std::multiset<std::string> lines;
  std::istringstream environment(contentOf("env.out"));
  for (std::string line; std::getline(environment, line);) lines.insert(line);
  for (const std::string& expected :
       {"PAXLNK_PORT=COM3"s, "PAXLNK_DEVICE=/dev/ttyUSB2"s, "PAXLNK_NAME=A:\\DATA \\x01\\xE9.TXT"s,
        "PAXLNK_RECORD_LENGTH=80"s, "PAXLNK_RECORDS=120"s,
        "PAXLNK_HELD_FD=" + std::to_string(held)}) {
    EXPECT_EQ(lines.count(expected), 1u) << expected;
  }
  for (const char* variable : {"PAXLNK_PORT=", "PAXLNK_DEVICE=", "PAXLNK_NAME=",
                               "PAXLNK_RECORD_LENGTH=", "PAXLNK_RECORDS="}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(variable, 0) == 0; }),
              1)
        << variable;
  }
  EXPECT_EQ(contentOf("stdin.out"), "");  // /dev/null: read at once, nothing in it
  EXPECT_EQ(contentOf("held.out"), "closed\n");
  // Its stdout and stderr, a line at a time, told before its end is.
  EXPECT_EQ(output.lines(), (std::vector<std::string>{"COM3 to stdout", "COM3 to stderr"}));
}

// A hook that writes without end cannot flood the station's lines: a bounded number of lines
// of bounded length a run, then one line that says the rest was left out. A long line is one
// line told cut, however the pipe splits it (here in two writes a moment apart).
TEST_F(HookRunnerTest, AHooksOutputIsBoundedPerRun) {
  const std::string hook = script("hook", R"(
head -c 1000 /dev/zero | tr '\0' x; sleep 0.2; head -c 1000 /dev/zero | tr '\0' x; echo
i=0; while [ $i -lt 50 ]; do echo "line $i"; i=$((i + 1)); done
printf 'no line end'
)");
  OutputLines output;
  Outcomes outcomes;
  HookRunner runner(hook, output.output(), outcomes.report());
  runner.run(request("COM1"));
  ASSERT_EQ(outcomes.waitFor(1).size(), 1u);
  runner.run(request("COM1"));  // each run has its own bound
  ASSERT_EQ(outcomes.waitFor(2).size(), 2u);
  const std::vector<std::string> lines = output.lines();
  ASSERT_EQ(lines.size(), 2 * (HookRunner::kHookOutputLines + 1));
  EXPECT_EQ(lines[0], "COM1 " + std::string(HookRunner::kHookOutputLineBytes, 'x') + " (cut)");
  EXPECT_EQ(lines[1], "COM1 line 0");
  EXPECT_EQ(lines[HookRunner::kHookOutputLines],
            "COM1 (more output left out: at most 20 lines a run are told)");
  EXPECT_EQ(lines[HookRunner::kHookOutputLines + 1], lines[0]);
}

// A hook whose last line has no line end still has it told.
TEST_F(HookRunnerTest, TheLastLineWithoutItsEndIsTold) {
  const std::string hook = script("hook", "printf 'done'\n");
  OutputLines output;
  Outcomes outcomes;
  HookRunner runner(hook, output.output(), outcomes.report());
  runner.run(request("COM2"));
  ASSERT_EQ(outcomes.waitFor(1).size(), 1u);
  EXPECT_EQ(output.lines(), (std::vector<std::string>{"COM2 done"}));
}

// The terminal's name is bytes in an argument and a variable: no shell ever reads it.
TEST_F(HookRunnerTest, ANameThatLooksLikeACommandRunsNothing) {
  const std::string hook = script("hook", R"(printf '%s' "$PAXLNK_NAME" > name.out
printf '%s' "$1" > arg.out
)");
  const std::vector<std::string> names = {"$(touch x);x", "`touch y`", "a;touch z", "|touch w"};
  for (const std::string& name : names) {
    Outcomes outcomes;
    {
      HookRunner runner(hook, {}, outcomes.report());
      runner.run({"COM3", "/dev/ttyUSB2", name, 80, 1, "inbox/T-COM3-" + name});
      ASSERT_EQ(outcomes.waitFor(1).size(), 1u);
    }
    EXPECT_EQ(contentOf("name.out"), name);
    EXPECT_EQ(contentOf("arg.out"), directory_ + "/inbox/T-COM3-" + name);
  }
  for (const char* made : {"x", "y", "z", "w"}) {
    EXPECT_FALSE(std::filesystem::exists(directory_ + "/" + made)) << made;
    EXPECT_FALSE(std::filesystem::exists(previous_ / made)) << made;
  }
}

TEST_F(HookRunnerTest, AHookThatFailsOrCannotStartIsReportedWithWhy) {
  std::ofstream(directory_ + "/no-exec") << "#!/bin/sh\n";
  std::ofstream(directory_ + "/no-interpreter") << "echo a shell would run me\ntouch ran\n";
  std::filesystem::permissions(directory_ + "/no-interpreter", std::filesystem::perms(0755));
  const struct {
    std::string program;
    Kind kind;
    int code;
    std::string text;
  } cases[] = {
      {script("exits", "exit 3\n"), Kind::Exited, 3, "exited with status 3"},
      {script("killed", "kill -9 $$\n"), Kind::Signalled, 9, "ended by signal 9 (Killed)"},
      {directory_ + "/missing", Kind::NotStarted, ENOENT,
       "cannot start " + directory_ + "/missing: No such file or directory"},
      {directory_ + "/no-exec", Kind::NotStarted, EACCES,
       "cannot start " + directory_ + "/no-exec: Permission denied"},
      // Without a #! line there is nothing to run it: no shell steps in.
      {directory_ + "/no-interpreter", Kind::NotStarted, ENOEXEC,
       "cannot start " + directory_ + "/no-interpreter: Exec format error"},
  };
  for (const auto& c : cases) {
    Outcomes outcomes;
    {
      HookRunner runner(c.program, {}, outcomes.report());
      runner.run(request("COM1"));
      const std::vector<HookOutcome> done = outcomes.waitFor(1);
      ASSERT_EQ(done.size(), 1u) << c.program;
      EXPECT_EQ(done[0].kind, c.kind) << c.program;
      EXPECT_EQ(done[0].code, c.code) << c.program;
      EXPECT_EQ(done[0].text, c.text);
      EXPECT_FALSE(done[0].succeeded());
      EXPECT_EQ(done[0].request.port, "COM1");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(directory_ + "/ran"));
}

// COM1's hook hangs and ignores SIGTERM; COM2's runs and ends meanwhile. COM1's is reported
// as hanging, then killed, and its port's hooks could go on.
TEST_F(HookRunnerTest, AHangingHookIsReportedAndKilledWhileAnotherPortsHookRuns) {
  const std::string hook = script("hook", R"(
if [ "$PAXLNK_PORT" = COM1 ]; then trap '' TERM; sleep 60; fi
echo done > "$PAXLNK_PORT.done"
)");
  Outcomes outcomes;
  HookTimings timings;
  timings.hangAfter = 2s;
  timings.killAfter = 500ms;
  HookRunner runner(hook, {}, outcomes.report(), timings);
  runner.run(request("COM1"));
  runner.run(request("COM2"));
  const std::vector<HookOutcome> done = outcomes.waitFor(3);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].request.port, "COM2");
  EXPECT_TRUE(done[0].succeeded()) << done[0].text;
  EXPECT_EQ(done[1].request.port, "COM1");
  EXPECT_EQ(done[1].kind, Kind::Hanging);
  EXPECT_EQ(done[1].text, "still running after 2 s, sent SIGTERM");
  EXPECT_EQ(done[2].request.port, "COM1");
  EXPECT_EQ(done[2].kind, Kind::Signalled);
  EXPECT_EQ(done[2].code, SIGKILL);
  // The end is the run's one outcome, and it failed, whatever its status.
  EXPECT_TRUE(done[2].hung);
  EXPECT_FALSE(done[2].succeeded());
  EXPECT_TRUE(done[2].final());
  EXPECT_FALSE(done[1].final());
  EXPECT_EQ(done[2].text, "still running after 2 s, sent SIGTERM; ended by signal 9 (Killed)");
  EXPECT_TRUE(std::filesystem::exists("COM2.done"));
  EXPECT_FALSE(std::filesystem::exists("COM1.done"));
}

TEST_F(HookRunnerTest, APortsSecondHookWaitsForItsFirstAndTheyRunInOrder) {
  const std::string hook = script("hook", R"(
echo "start $PAXLNK_RECORDS" >> "$PAXLNK_PORT.order"
sleep 0.3
echo "end $PAXLNK_RECORDS" >> "$PAXLNK_PORT.order"
)");
  Outcomes outcomes;
  HookRunner runner(hook, {}, outcomes.report());
  for (long records : {1, 2, 3}) runner.run({"COM1", "/dev/ttyUSB0", "A", 80, records, "A"});
  runner.run({"COM2", "/dev/ttyUSB1", "B", 80, 9, "B"});
  const std::vector<HookOutcome> done = outcomes.waitFor(4);
  ASSERT_EQ(done.size(), 4u);
  std::vector<long> com1;
  for (const HookOutcome& outcome : done) {
    EXPECT_TRUE(outcome.succeeded()) << outcome.text;
    if (outcome.request.port == "COM1") com1.push_back(outcome.request.records);
  }
  EXPECT_EQ(com1, (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(contentOf("COM1.order"), "start 1\nend 1\nstart 2\nend 2\nstart 3\nend 3\n");
  EXPECT_EQ(contentOf("COM2.order"), "start 9\nend 9\n");
}

bool endedOrZombie(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, command, state;
  stat >> pidText >> command >> state;
  return state == "Z";
}

// At a stop: the waiting hook is not started, the running ones get their grace, then
// SIGTERM, then SIGKILL (with the children they started), and every one is reaped.
TEST_F(HookRunnerTest, AStopStartsNothingMoreAndLeavesNoHookNorZombieBehind) {
  const std::string hook = script("hook", R"(
[ "$PAXLNK_PORT" = COM1 ] && trap '' TERM
sleep 60 &
echo $! > "$PAXLNK_PORT.child"
echo started > "$PAXLNK_PORT.started"
wait
)");
  Outcomes outcomes;
  HookTimings timings;
  timings.stopGrace = 300ms;
  timings.killAfter = 300ms;
  auto runner =
      std::make_unique<HookRunner>(hook, HookRunner::Output{}, outcomes.report(), timings);
  runner->run({"COM1", "/dev/ttyUSB0", "A", 80, 1, "A"});
  runner->run({"COM1", "/dev/ttyUSB0", "A", 80, 2, "A"});  // waits its turn: never runs
  runner->run({"COM2", "/dev/ttyUSB1", "B", 80, 3, "B"});
  // Both have started their child before the stop.
  for (int look = 0; look < 600 && !(std::filesystem::exists("COM1.started") &&
                                     std::filesystem::exists("COM2.started"));
       ++look) {
    std::this_thread::sleep_for(50ms);
  }
  const auto stopAsked = std::chrono::steady_clock::now();
  runner->stop();
  const auto stopTook = std::chrono::steady_clock::now() - stopAsked;

  const std::vector<HookOutcome> done = outcomes.waitFor(3);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].kind, Kind::NotRun);
  EXPECT_EQ(done[0].request.records, 2);
  for (const HookOutcome& outcome : {done[1], done[2]}) {
    EXPECT_EQ(outcome.kind, Kind::Signalled) << outcome.text;
    EXPECT_EQ(outcome.code, outcome.request.port == "COM1" ? SIGKILL : SIGTERM) << outcome.text;
  }
  EXPECT_GE(stopTook, 300ms);  // the grace
  EXPECT_LT(stopTook, 10s);
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // no child left, zombie or not
  EXPECT_EQ(errno, ECHILD);
  for (const char* port : {"COM1", "COM2"}) {
    const pid_t child = std::stoi(contentOf(std::string(port) + ".child"));
    for (int look = 0; look < 200 && !endedOrZombie(child); ++look) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(endedOrZombie(child)) << port << "'s hook left its child running";
  }

  // After the stop nothing is started; the caller hears so at once.
  runner->run(request("COM3"));
  const std::vector<HookOutcome> after = outcomes.waitFor(4);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[3].kind, Kind::NotRun);
  EXPECT_EQ(after[3].request.port, "COM3");
}

}  // namespace
}  // namespace paxlnk

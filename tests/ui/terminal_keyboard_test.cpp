// Keys from a pipe (every byte a key) and from a pseudo-terminal (escape sequences are keys).
#include "ui/terminal_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/pseudo_terminal.h"

namespace paxlnk {
namespace {

void writeBytes(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  int fds[2] = {-1, -1};
};

class PipeKeyboardTest : public ::testing::Test {
 protected:
  void closeWriter() {
    ::close(fds[1]);
    fds[1] = -1;
  }

  Pipe pipe;
  int (&fds)[2] = pipe.fds;
  long tick = 0;
  TerminalKeyboard keyboard{fds[0], [this] { return tick; }};
};

TEST_F(PipeKeyboardTest, BytesAreKeysInOrderWithoutSequenceParsing) {
  writeBytes(fds[1], std::string("a\x1b[A\x1bOPz", 8));
  closeWriter();
  std::vector<int> keys;
  for (int key = keyboard.takeKey(); key != 0; key = keyboard.takeKey()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<int>{'a', 27, '[', 'A', 27, 'O', 'P', 'z'}));
  EXPECT_EQ(keyboard.lastKey(), 'z');
}

TEST_F(PipeKeyboardTest, ReadsAtMostOnceATickAndEndsAtTheEndOfInput) {
  EXPECT_EQ(keyboard.pollFd(), fds[0]);  // a read is due: a key would wake the wait
  EXPECT_EQ(keyboard.pollFd(), -1);      // offered once a tick
  writeBytes(fds[1], "\x1b");
  EXPECT_EQ(keyboard.takeKey(), kEscKey);
  writeBytes(fds[1], "b");
  EXPECT_EQ(keyboard.takeKey(), 0);  // read already this tick
  EXPECT_EQ(keyboard.pollFd(), -1);
  EXPECT_EQ(keyboard.lastKey(), kEscKey);  // a poll that finds nothing leaves the last key

  ++tick;
  EXPECT_EQ(keyboard.pollFd(), fds[0]);
  EXPECT_EQ(keyboard.takeKey(), 'b');

  closeWriter();
  ++tick;
  EXPECT_EQ(keyboard.takeKey(), 0);
  EXPECT_TRUE(keyboard.ended());
  for (int i = 0; i < 3; ++i, ++tick) EXPECT_EQ(keyboard.pollFd(), -1);
  EXPECT_EQ(keyboard.lastKey(), 'b');
}

// A wait may outlast the tick of the last read (a long silence on the line): it must still be
// offered the descriptor, or a key pressed then would go unseen until the wait ends.
TEST_F(PipeKeyboardTest, OffersItsDescriptorOnceATickAlsoAfterAReadInIt) {
  EXPECT_EQ(keyboard.takeKey(), 0);  // this tick's read finds nothing
  EXPECT_EQ(keyboard.pollFd(), fds[0]);
  EXPECT_EQ(keyboard.pollFd(), -1);
  writeBytes(fds[1], "q");
  EXPECT_EQ(keyboard.takeKey(), 0);  // no second read in the tick, and no second offer
  EXPECT_EQ(keyboard.pollFd(), -1);
  ++tick;
  EXPECT_EQ(keyboard.takeKey(), 'q');
}

TEST(KeyboardInputTest, AClosedStdinGivesNoKeysAndNoDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::close(fds[1]);  // fds[0] now names no open file
  TerminalKeyboard keyboard(fds[0], [] { return 0L; });
  EXPECT_EQ(keyboard.takeKey(), 0);
  EXPECT_TRUE(keyboard.ended());
  EXPECT_EQ(keyboard.pollFd(), -1);
}

// The keyboard on the slave side of a pseudo-terminal; the test types on the master side.
class PtyKeyboardTest : public ::testing::Test {
 protected:
  PtyKeyboardTest() { EXPECT_EQ(::tcgetattr(slave, &original), 0); }

  // Types `bytes` and waits until the slave side can read them, then starts a new tick.
  void type(const std::string& bytes) {
    writeBytes(master, bytes);
    pollfd ready{slave, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    ++tick;
  }
  std::vector<int> keysNow(TerminalKeyboard& keyboard) {
    std::vector<int> keys;
    for (int key = keyboard.takeKey(); key != 0; key = keyboard.takeKey()) keys.push_back(key);
    return keys;
  }

  const testing::PseudoTerminal pty{O_CLOEXEC, true};
  const int master = pty.master();
  const int slave = pty.slave();
  termios original{};
  long tick = 0;
};

TEST_F(PtyKeyboardTest, LoneEscIsEscAndAnEscapeSequenceIsOneOtherKey) {
  TerminalKeyboard keyboard(slave, [this] { return tick; });
  type("\x1b");
  EXPECT_EQ(keysNow(keyboard), (std::vector<int>{kEscKey}));
  type("\x1b[A");
  const std::vector<int> arrow = keysNow(keyboard);
  ASSERT_EQ(arrow.size(), 1u);
  EXPECT_GE(arrow[0], TerminalKeyboard::kSequenceKeys);
  EXPECT_EQ(keyboard.lastKey(), arrow[0]);  // the arrow replaced the Esc as the last key
  type("x");
  EXPECT_EQ(keysNow(keyboard), (std::vector<int>{'x'}));

  type("\x1b[15~\x1bOP\x1bq");  // F5, F1, then Esc and q (Alt-q)
  const std::vector<int> keys = keysNow(keyboard);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_GE(keys[0], TerminalKeyboard::kSequenceKeys);
  EXPECT_GE(keys[1], TerminalKeyboard::kSequenceKeys);
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_EQ(keys[2], kEscKey);
  EXPECT_EQ(keys[3], 'q');
}

TEST_F(PtyKeyboardTest, KeyModeWhileTheKeyboardLivesAndTheOriginalSettingsAfter) {
  ASSERT_NE(original.c_lflag & ICANON, 0u);
  {
    TerminalKeyboard keyboard(slave, [this] { return tick; });
    termios during{};
    ASSERT_EQ(::tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl-C still stops the program
    type("k");                             // no Enter needed
    EXPECT_EQ(keysNow(keyboard), (std::vector<int>{'k'}));

    keyboard.restore();
    termios restored{};
    ASSERT_EQ(::tcgetattr(slave, &restored), 0);
    EXPECT_EQ(restored.c_lflag, original.c_lflag);
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, original.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], original.c_cc[VMIN]);
}

// Job control: off while stopped (settings back) or in the background (settings left to the
// shell), no key taken meanwhile; on again with the key mode set over the settings found then,
// which are what the end puts back. Continued without having been off (after a SIGSTOP), the
// settings put back stay the ones from the start.
TEST_F(PtyKeyboardTest, OffWhileStoppedOrInTheBackgroundOnAgainWithTheKeyModeSetAnew) {
  enum class Off { Suspended, Released, NotOff };
  const struct {
    const char* name;
    Off off;
  } cases[] = {
      {"stopped", Off::Suspended}, {"background", Off::Released}, {"SIGSTOP", Off::NotOff}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &original), 0);
    TerminalKeyboard keyboard(slave, [this] { return tick; });
    termios shells = original;  // the shell's settings while the program is stopped
    shells.c_lflag ^= ECHOK;
    if (c.off != Off::NotOff) {
      if (c.off == Off::Suspended) {
        keyboard.suspend();
        termios now{};
        ASSERT_EQ(::tcgetattr(slave, &now), 0);
        EXPECT_EQ(now.c_lflag, original.c_lflag);
      } else {
        keyboard.release();
        termios now{};
        ASSERT_EQ(::tcgetattr(slave, &now), 0);
        EXPECT_EQ(now.c_lflag & ICANON, 0u) << "a background program set the terminal";
      }
      ASSERT_EQ(::tcsetattr(slave, TCSANOW, &shells), 0);
      type("\x1b\n");  // a whole line, readable even in canonical mode
      EXPECT_EQ(keyboard.pollFd(), -1);
      EXPECT_EQ(keysNow(keyboard), std::vector<int>{});
      ++tick;
      EXPECT_EQ(keysNow(keyboard), std::vector<int>{});
    } else {
      type("\x1b\n");
    }
    keyboard.resume();
    termios during{};
    ASSERT_EQ(::tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    ++tick;
    EXPECT_EQ(keysNow(keyboard), (std::vector<int>{kEscKey, '\n'}));
    keyboard.restore();
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, c.off == Off::NotOff ? original.c_lflag : shells.c_lflag);
  }
}

TEST_F(PtyKeyboardTest, TheDestructorRestoresTheTerminalWhenAnExceptionUnwinds) {
  try {
    TerminalKeyboard keyboard(slave, [this] { return tick; });
    throw 42;
  } catch (int) {
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, original.c_lflag);
}

}  // namespace
}  // namespace paxlnk

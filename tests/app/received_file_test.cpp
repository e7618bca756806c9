// The received file as the real program keeps it: the terminal's name over a
// pseudo-terminal, hostile names, an existing file, and a run killed in the middle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "program_harness.h"
#include "protocol/packets.h"

namespace paxlnk::testing {
namespace {

namespace fs = std::filesystem;

class ReceivedFileTest : public ::testing::Test {
 protected:
  TempDirectory scratch_, outsideScratch_;
  std::string directory = scratch_.path();
  std::string outside = outsideScratch_.path();  // another user's files, say
  std::string in(const std::string& name) const { return directory + "/" + name; }

  // Everything in the working directory, then in the one outside it, with what each is.
  std::vector<std::string> entries() const {
    std::vector<std::string> all;
    for (const std::string& dir : {directory, outside}) {
      const std::size_t first = all.size();
      for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::file_status status = fs::symlink_status(entry.path());
        std::string what = entry.path().string();
        if (fs::is_symlink(status)) {
          what += " -> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
          what += " = " + readFile(entry.path().string());
        } else {
          what += " (other)";
        }
        all.push_back(what);
      }
      std::sort(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    }
    return all;
  }
};

// The terminal announces `name` with one record to come; the computer takes the sizing
// packet and ends the run there, with nothing acknowledged after it (the terminal keeps
// its copy). Nothing on disk changes, and the run does not wait.
TEST_F(ReceivedFileTest, HostileNamesAreRefusedBeforeAnyRecordAndNothingIsTouched) {
  writeFile(in("keep"), "mine");
  ASSERT_EQ(::mkfifo(in("PIPE.DAT").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(in("DIR.DAT").c_str(), 0755), 0);
  const struct {
    std::string name;
    std::string error;  // on stderr
  } cases[] = {
      {".bashrc", "cannot create the received file .bashrc: names that begin with a dot"},
      {"C:\\.profile", "cannot create the received file .profile: names that begin with a dot"},
      {"..", "cannot create the received file ..: names that begin with a dot"},
      {"A\x1b]0;X\x07", "cannot create the received file A\\x1B]0;X\\x07: names that hold"},
      {"PIPE.DAT", "cannot create the received file PIPE.DAT: a FIFO of that name exists"},
      {"DIR.DAT", "cannot create the received file DIR.DAT: a directory of that name exists"},
  };
  const std::vector<std::string> before = entries();
  // All the runs start at once: each waits out its handshake pause beside the others.
  std::vector<std::unique_ptr<PtyTerminal>> terminals;
  std::vector<std::unique_ptr<Program>> programs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    terminals.push_back(std::make_unique<PtyTerminal>());
    programs.push_back(std::make_unique<Program>(std::vector<std::string>{"RECEIVE", "1", "19200"},
                                                 directory, terminals.back()->slavePath()));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    PtyTerminal& terminal = *terminals[i];
    ASSERT_TRUE(terminal.announce(4, 1, c.name));
    ProgramResult result = programs[i]->wait();
    EXPECT_EQ(terminal.receive(1, 100), "");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("receive failed in the data stage: the received file could "
                                 "not be created; no record received"),
              std::string::npos)
        << result.errors;
  }
  EXPECT_EQ(entries(), before);
}

// A link of the announced name is replaced by the received file; what it points at, or
// would create, stays as it was.
TEST_F(ReceivedFileTest, ALinkOfThatNameIsReplacedNotFollowed) {
  writeFile(outside + "/theirs", "someone else's");
  ASSERT_EQ(::symlink((outside + "/theirs").c_str(), in("LINK.DAT").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/new").c_str(), in("DANGLE.DAT").c_str()), 0);
  for (const std::string name : {"LINK.DAT", "DANGLE.DAT"}) {
    SCOPED_TRACE(name);
    PtyTerminal terminal;
    Program program({"RECEIVE", "1", "19200"}, directory, terminal.slavePath());
    ASSERT_TRUE(terminal.announce(4, 1, name));
    terminal.send(dataPacket(1, "abcd"));
    ASSERT_EQ(terminal.receive(1, 5000), kAck);
    terminal.send(kEot);
    ASSERT_EQ(terminal.receive(1, 5000), kAck);
    ProgramResult result = program.wait();
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{
                           in("DANGLE.DAT") + " = abcd\r\n",
                           in("LINK.DAT") + " = abcd\r\n",
                           outside + "/theirs = someone else's",
                       }));
}

// Killed in the middle of the data stage, the run leaves the old file as it was and the
// records acknowledged so far in the part file; a later run leaves that part file alone.
TEST_F(ReceivedFileTest, KilledMidTransferTheOldFileStaysAndTheNextRunUsesAnotherPartFile) {
  writeFile(in("DATA.TXT"), "yesterday\r\n");
  ASSERT_EQ(::chmod(in("DATA.TXT").c_str(), 0640), 0);
  {
    PtyTerminal terminal;
    Program program({"RECEIVE", "1", "19200"}, directory, terminal.slavePath());
    ASSERT_TRUE(terminal.announce(4, 3, "DATA.TXT"));
    for (int i = 1; i <= 2; ++i) {
      terminal.send(dataPacket(i, "rec" + std::to_string(i)));
      ASSERT_EQ(terminal.receive(1, 5000), kAck);
    }
    program.signal(SIGKILL);
    EXPECT_EQ(program.wait().exitStatus, 128 + SIGKILL);
  }
  EXPECT_EQ(readFile(in("DATA.TXT")), "yesterday\r\n");
  EXPECT_EQ(readFile(in("DATA.TXT.part")), "rec1\r\nrec2\r\n");

  PtyTerminal terminal;
  Program program({"RECEIVE", "1", "19200"}, directory, terminal.slavePath());
  ASSERT_TRUE(terminal.announce(4, 1, "DATA.TXT"));
  terminal.send(dataPacket(1, "new!"));
  ASSERT_EQ(terminal.receive(1, 5000), kAck);
  terminal.send(kEot);
  ASSERT_EQ(terminal.receive(1, 5000), kAck);
  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(readFile(in("DATA.TXT")), "new!\r\n");
  EXPECT_EQ(readFile(in("DATA.TXT.part")), "rec1\r\nrec2\r\n");
  EXPECT_FALSE(fs::exists(in("DATA.TXT.part.1")));
  struct stat status {};
  ASSERT_EQ(::stat(in("DATA.TXT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// The part file a killed run left is not replaced by a received file, even one that the
// terminal announces under the part file's own name: that run is refused before any record.
TEST_F(ReceivedFileTest, ATerminalAnnouncingAPartFilesNameDoesNotReplaceIt) {
  {
    PtyTerminal terminal;
    Program killed({"RECEIVE", "1", "19200"}, directory, terminal.slavePath());
    ASSERT_TRUE(terminal.announce(4, 3, "D.TXT"));
    terminal.send(dataPacket(1, "rec1"));
    ASSERT_EQ(terminal.receive(1, 5000), kAck);
    killed.signal(SIGKILL);
    EXPECT_EQ(killed.wait().exitStatus, 128 + SIGKILL);
  }
  const std::vector<std::string> before = entries();
  EXPECT_EQ(before, std::vector<std::string>{in("D.TXT.part") + " = rec1\r\n"});

  PtyTerminal terminal;
  Program program({"RECEIVE", "1", "19200"}, directory, terminal.slavePath());
  ASSERT_TRUE(terminal.announce(4, 1, "D.TXT.part"));
  const ProgramResult result = program.wait();
  EXPECT_EQ(terminal.receive(1, 100), "") << "no record was acknowledged";
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.errors.find("cannot create the received file D.TXT.part: a part file of that "
                               "name exists"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(entries(), before);
}

// A transfer that does not complete says on stderr where it ended and where its records
// are; a name's bytes above 0x7E are kept on disk and shown escaped.
TEST_F(ReceivedFileTest, AnUnfinishedTransferSaysWhereItsRecordsAre) {
  const std::string name =
      "\xC2\x9B"
      "2J.DAT";
  const struct {
    const char* how;
    int signalNumber;  // 0: Esc
    int exitStatus;
    std::string line;
  } cases[] = {
      {"Esc", 0, 2,
       "receive abandoned with Esc in the data stage; 1 record received is in "
       "\\xC2\\x9B2J.DAT.part"},
      {"SIGTERM", SIGTERM, 128 + SIGTERM,
       "receive stopped by SIGTERM in the data stage; 1 record received is in "
       "\\xC2\\x9B2J.DAT.part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const TempDirectory scratch;
    const std::string& dir = scratch.path();
    PtyTerminal terminal;
    Program program({"RECEIVE", "1", "19200"}, dir, terminal.slavePath());
    ASSERT_TRUE(terminal.announce(4, 3, name));
    terminal.send(dataPacket(1, "rec1"));
    ASSERT_EQ(terminal.receive(1, 5000), kAck);
    if (c.signalNumber == 0) {
      program.type("\x1b");
    } else {
      program.signal(c.signalNumber);
    }
    ProgramResult result = program.wait();
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_NE(result.errors.find(c.line + "\n"), std::string::npos) << result.errors;
    EXPECT_EQ(readFile(dir + "/" + name + ".part"), "rec1\r\n");
    EXPECT_FALSE(fs::exists(dir + "/" + name));
  }
}

}  // namespace
}  // namespace paxlnk::testing

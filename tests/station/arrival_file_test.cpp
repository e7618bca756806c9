// Every arrival kept under a name of its own: confined and refused as RECEIVE does, never
// replacing another, not even one that finishes the same second on another thread.
#include "station/arrival_file.h"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/received_file.h"
#include "sim/virtual_link/faulty_file_system.h"
#include "station/arrival_name.h"
#include "station/stamped_name.h"
#include "support/virtual_rig.h"

namespace paxlnk {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// In file names this reads 20261225T194501Z, with the 300 ms dropped. The tests reuse this one
// time so that names collide on purpose.
const WallTime kAccepted = WallTime(sys_days(2026y / 12 / 25)) + 19h + 45min + 1s + 300ms;

TEST(ArrivalName, TheNameIsConfinedAndRefusedAsReceiveDoes) {
  // The announced name ends at the first NUL, so "DATA.TXT\0junk" gives DATA.TXT, and the kept
  // name is what follows the last slash, backslash or drive colon. An empty refusal means
  // accepted. A refused row can still have a name, as .profile does. The s suffix is needed where
  // a literal holds NULs, because a plain one would be cut at the first.
  const struct {
    std::string bytes;  // the name field as it came
    std::string announced;
    std::string name;
    std::string refusal;
  } cases[] = {
      {"DATA.TXT\0\0\0\0"s, "DATA.TXT", "DATA.TXT", ""},
      {"DATA.TXT\0junk"s, "DATA.TXT", "DATA.TXT", ""},
      {"../../etc/pwd", "../../etc/pwd", "pwd", ""},
      {"A:\\DIR\\X.DAT", "A:\\DIR\\X.DAT", "X.DAT", ""},
      {"$(touch x);x", "$(touch x);x", "$(touch x);x", ""},  // bytes, never a command
      {"\xE9T\xC9.TXT", "\xE9T\xC9.TXT", "\xE9T\xC9.TXT", ""},
      {"\0\0\0"s, "", "", "the terminal sent an empty file name"},
      {"C:", "C:", "", "the name \"C:\" has no file name part"},
      {"DIR/", "DIR/", "", "the name \"DIR/\" has no file name part"},
      {".profile", ".profile", ".profile", ".profile: names that begin with a dot are refused"},
      {"A:..", "A:..", "..", "..: names that begin with a dot are refused"},
      {"X\x1B[2J", "X\x1B[2J", "X\x1B[2J",
       "X\x1B[2J: names that hold control characters are refused"},
      {"X\x7F", "X\x7F", "X\x7F", "X\x7F: names that hold control characters are refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const KeptName kept = keepAnnouncedName(c.bytes);
    EXPECT_EQ(kept.announced, c.announced);
    EXPECT_EQ(kept.name, c.name);
    EXPECT_EQ(kept.refusal, c.refusal);

    // RECEIVE, on an empty directory, takes the same names and refuses the same ones.
    sim::VirtualRig rig;
    TransferOutcome outcome;
    // Only whether a file came back matters here. The first two rows both end as DATA.TXT, so with
    // one rig for all rows the second could run into the first one's file.
    const bool received = ReceivedFile::create(rig.link, c.bytes, outcome) != nullptr;
    EXPECT_EQ(received, kept.refusal.empty());
    if (received) {
      EXPECT_EQ(outcome.fileName, kept.name);
    }
  }
}

// Runs the arrival functions on a file system held in memory, which records its operations in a
// journal and can be told to fail a rename.
class InboxInMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    files.addDirectory("inbox");
    files.addDirectory("inbox/.part");
  }
  // Takes one arrival all the way from part file to inbox and returns its final path, or an empty
  // string if no part could be created. Time, port and name are the same on each call, so a second
  // call competes for the first one's name.
  std::string keep(const std::string& content) {
    std::string partPath;
    std::string error;
    auto part = createArrivalPart(files, kAccepted, "COM3", "DATA.TXT", partPath, error);
    EXPECT_NE(part, nullptr) << error;
    if (!part) return {};
    // The chain stops at the first step that fails. The part is synced and closed before
    // placeArrival is called, so that only finished content gets an inbox name.
    EXPECT_TRUE(part->append(content) && part->sync() && part->close());
    std::string placed;
    EXPECT_TRUE(placeArrival(files, partPath, kAccepted, "COM3", "DATA.TXT", placed, error))
        << error;
    return placed;
  }

  sim::FaultyFileSystem files;
};

TEST_F(InboxInMemory, AnArrivalIsCreatedAsAPartAndRenamedIntoPlaceWithoutReplacing) {
  EXPECT_EQ(keep("r1\r\n"), "inbox/20261225T194501Z-COM3-DATA.TXT");
  // The order is the point. Syncing the part before the rename keeps a crash from leaving an inbox
  // name on incomplete records, and syncing the directory afterwards makes the rename itself last.
  // Appends do not appear in the journal.
  EXPECT_EQ(files.journal(),
            (std::vector<std::string>{
                "create inbox/.part/20261225T194501Z-COM3-DATA.TXT",
                "sync inbox/.part/20261225T194501Z-COM3-DATA.TXT",
                "close inbox/.part/20261225T194501Z-COM3-DATA.TXT",
                "rename without replacing inbox/.part/20261225T194501Z-COM3-DATA.TXT "
                "inbox/20261225T194501Z-COM3-DATA.TXT",
                "sync the directory inbox",
            }));
}

TEST_F(InboxInMemory, ATakenNameGetsTheNextNumberAfterThePortWord) {
  // Number 2 is taken in advance. The first arrival gets the plain name, and the second finds both
  // the plain name and 2 in use and moves on to 3.
  files.addFile("inbox/20261225T194501Z-COM3-2-DATA.TXT", "someone's");
  EXPECT_EQ(keep("first"), "inbox/20261225T194501Z-COM3-DATA.TXT");
  EXPECT_EQ(keep("second"), "inbox/20261225T194501Z-COM3-3-DATA.TXT");
  EXPECT_EQ(files.content("inbox/20261225T194501Z-COM3-DATA.TXT"), "first");
  EXPECT_EQ(files.content("inbox/20261225T194501Z-COM3-2-DATA.TXT"), "someone's");
  EXPECT_EQ(files.content("inbox/20261225T194501Z-COM3-3-DATA.TXT"), "second");
}

TEST_F(InboxInMemory, WhenEveryNameIsTakenOrTheRenameFailsThePartFileKeepsTheRecords) {
  // Attempt 1 stands for the plain name and later attempts for numbered ones, starting at 2.
  // Together they fill the plain name and the 999 numbered names that the message counts.
  for (int attempt = 1; attempt <= kMostStampedNames; ++attempt) {
    files.addFile(stampedName("inbox", kAccepted, "COM3", "DATA.TXT", attempt), "");
  }
  std::string placed;
  std::string error;
  files.addFile("inbox/.part/P", "records");
  EXPECT_FALSE(placeArrival(files, "inbox/.part/P", kAccepted, "COM3", "DATA.TXT", placed, error));
  EXPECT_EQ(error,
            "inbox/.part/P: inbox/20261225T194501Z-COM3-DATA.TXT and its 999 numbered names are "
            "all taken");

  // A failure that is not a taken name is not tried again under another name.
  files.failRename("Read-only file system");
  // Nobody holds a name with COM4 and X, so only the injected error can stop this rename. The
  // message shows the name without a number, the one from the first attempt.
  EXPECT_FALSE(placeArrival(files, "inbox/.part/P", kAccepted, "COM4", "X", placed, error));
  EXPECT_EQ(error, "inbox/.part/P to inbox/20261225T194501Z-COM4-X: Read-only file system");
  EXPECT_EQ(files.content("inbox/.part/P"), "records");
  // Neither failure set the output path, so a caller is not pointed at a file that was never
  // placed.
  EXPECT_TRUE(placed.empty());
}

TEST_F(InboxInMemory, APartFileNeverTakesOverALeftoverOneOfTheSameName) {
  files.addFile("inbox/.part/20261225T194501Z-COM3-DATA.TXT", "a failed transfer's records");
  std::string partPath;
  std::string error;
  auto part = createArrivalPart(files, kAccepted, "COM3", "DATA.TXT", partPath, error);
  ASSERT_NE(part, nullptr) << error;
  // Part files are numbered by the same rule when they are created. The final name is chosen
  // separately, by placeArrival.
  EXPECT_EQ(partPath, "inbox/.part/20261225T194501Z-COM3-2-DATA.TXT");
  EXPECT_EQ(files.content("inbox/.part/20261225T194501Z-COM3-DATA.TXT"),
            "a failed transfer's records");
}

std::string contentOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Two ports finishing the same second with the same name, many times over, on a real disk:
// every arrival ends up in the inbox under a name of its own, whole.
TEST(InboxOnDisk, TwoPlacementsRacingForOneNameBothKeepTheirFiles) {
  // mkdtemp writes the chosen letters over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/paxlnk-inbox-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  const std::filesystem::path previous = std::filesystem::current_path();
  // The arrival paths are relative to the current directory, which belongs to the whole process.
  // It is therefore changed before the second thread starts and put back only after that thread is
  // joined.
  std::filesystem::current_path(root);
  std::filesystem::create_directories("inbox/.part");

  constexpr int kEach = 50;
  std::barrier together(2);  // each placement of one port at the moment of the other's
  const auto port = [&](int who) {
    for (int i = 0; i < kEach; ++i) {
      std::string partPath;
      std::string error;
      auto part =
          createArrivalPart(posixFileSystem(), kAccepted, "COM3", "DATA.TXT", partPath, error);
      // Each content names its thread and round, from "0/0" to "1/49", so no two arrivals are
      // alike and a lost one can be noticed. The part files share one stamp too, so creating them
      // is also a race.
      const bool written = part && part->append(std::to_string(who) + "/" + std::to_string(i)) &&
                           part->sync() && part->close();
      EXPECT_TRUE(written) << error;
      together.arrive_and_wait();  // reached by both threads whatever happened before
      std::string placed;
      // A failed write skips only the placement. The thread goes on to its next round, since the
      // other one will wait for it at the barrier again.
      if (written) {
        EXPECT_TRUE(
            placeArrival(posixFileSystem(), partPath, kAccepted, "COM3", "DATA.TXT", placed, error))
            << error;
      }
    }
  };
  std::thread other(port, 1);
  port(0);
  other.join();

  std::set<std::string> contents;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("inbox")) {
    // The part directory lies inside the inbox and is not an arrival.
    if (entry.is_directory()) continue;
    ++files;
    contents.insert(contentOf(entry.path()));
  }
  // Two threads with 50 rounds each make 100 files, well within the numbers available. The file
  // count shows that no arrival is missing, and the set of contents that none was stored twice or
  // mixed with another.
  EXPECT_EQ(files, 2 * kEach);
  EXPECT_EQ(contents.size(), 2u * kEach);  // none replaced another
  EXPECT_TRUE(std::filesystem::is_empty("inbox/.part"));
  // Leave the directory before it is removed, so that the process is not left with a current
  // directory that no longer exists.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace paxlnk

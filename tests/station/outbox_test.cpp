// Which file of the outbox goes to a terminal that calls, and where it goes afterwards.
#include "station/outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/virtual_link/faulty_file_system.h"
#include "station/outbox_entries.h"
#include "tests/station/outbox_call.h"

namespace paxlnk {
namespace {

using namespace std::chrono;

// Drives the outbox over an in-memory file system with the time fixed at kNow, so file ages are
// exact and nothing sleeps. The first tests check the rules for single directory entries: whether
// a file has settled and whether its name and type let it be sent. The others follow whole files:
// claimNext moves one to outbox/.sending/ under the port's name, and markSent, markFailed or
// giveBack then ends the claim. What they check is mostly order, the failure count, and that no
// file replaces another.
const WallTime kNow = WallTime(sys_days(2026y / 12 / 25)) + 19h + 45min + 1s;

TEST(OutboxEntries, AFileIsTakenOnceNothingHasChangedItForThreeSeconds) {
  // Ages count back from kNow, so a negative one lies in the future. In these cases one time at
  // least three seconds old is enough: the renamed file passes by its mtime despite a ctime of
  // now, and the copy with a future mtime passes by its ctime of 5 s.
  const struct {
    const char* what;
    milliseconds modifiedAgo;
    milliseconds changedAgo;
    bool settled;
  } cases[] = {
      {"put there by a rename: its old mtime, a new ctime", 3600s, 0s, true},
      {"still being written", 1s, 1s, false},
      {"written until just under three seconds ago", 2999ms, 2999ms, false},
      {"written until three seconds ago", 3s, 3s, true},
      {"a copy that kept a future mtime, untouched since", -3600s, 5s, true},
      {"a copy that kept a future mtime, just made", -3600s, 1s, false},
  };
  for (const auto& c : cases) {
    DirectoryEntry entry{"F", EntryType::RegularFile, 1, kNow - c.modifiedAgo, kNow - c.changedAgo};
    EXPECT_EQ(hasSettled(entry, kNow), c.settled) << c.what;
  }
}

TEST(OutboxEntries, OnlyPlainSettledRegularFilesWaitToBeSent) {
  // The endings must match whole: ".part" and ".part.12" mark unfinished files, while
  // "DATA.partial", "DATA.part." and "DATA.12" are ordinary names and go out.
  const struct {
    const char* name;
    EntryType type;
    bool waits;
  } cases[] = {
      {"DATA.TXT", EntryType::RegularFile, true},
      {"DATA.TXT.format", EntryType::RegularFile, false},
      {".DATA.TXT", EntryType::RegularFile, false},
      {"DATA.TXT.part", EntryType::RegularFile, false},
      {"DATA.TXT.part.12", EntryType::RegularFile, false},
      {"DATA.partial", EntryType::RegularFile, true},
      {"DATA.12", EntryType::RegularFile, true},
      {"DATA.part.", EntryType::RegularFile, true},
      {"LINK", EntryType::Symlink, false},
      {"sent", EntryType::Directory, false},
      {"FIFO", EntryType::Fifo, false},
  };
  for (const auto& c : cases) {
    // Both times are an hour old, so a refusal can only come from the name or the type.
    DirectoryEntry entry{c.name, c.type, 1, kNow - 1h, kNow - 1h};
    EXPECT_EQ(waitsToBeSent(entry, kNow), c.waits) << c.name;
  }
}

class OutboxInMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"outbox", "outbox/sent", "outbox/failed", "outbox/COM3"}) {
      files.addDirectory(folder);
    }
    files.setNow(kNow);
  }
  // A file last written `ago` before now, put into place `ago` before now as well.
  void put(const std::string& name, const std::string& content, seconds ago = 60s) {
    files.addFile(name, content);
    files.setTimes(name, kNow - ago, kNow - ago);
  }
  // The names of the files the calls on `port` are given, one call after another, until
  // none waits; each claimed file is left claimed.
  std::vector<std::string> claimAll(const std::string& port) {
    std::vector<std::string> given;
    for (;;) {
      OutboxPick pick = callAfterMeasuring(outbox, port, kNow);
      EXPECT_TRUE(pick.errors.empty()) << pick.errors.front();
      if (!pick.file) return given;
      given.push_back(pick.file->origin);
      EXPECT_EQ(pick.file->path, "outbox/.sending/" + port + "/" + pick.file->name);
      EXPECT_TRUE(files.exists(pick.file->path));
      EXPECT_FALSE(files.exists(pick.file->origin));
    }
  }
  OutboxFile claimOne(const std::string& port) {
    OutboxPick pick = callAfterMeasuring(outbox, port, kNow);
    EXPECT_TRUE(pick.file.has_value());
    return pick.file.value_or(OutboxFile{});
  }

  sim::FaultyFileSystem files;
  // Declared after files because members are built in order of declaration and this one needs the
  // file system.
  Outbox outbox{files};
};

TEST_F(OutboxInMemory, ThePortsOwnFilesGoFirstThenAnyPortsOldestFirst) {
  files.addDirectory("outbox/COM4");
  put("outbox/COM3/B", "b\r\n", 50s);
  put("outbox/COM3/A", "a\r\n", 50s);  // as old as B: by name
  // At 10 s the youngest of the ready files, yet it goes before X at 100 s: the port's own folder
  // outranks age, which decides only within a folder.
  put("outbox/COM3/C", "c\r\n", 10s);
  put("outbox/X", "x\r\n", 100s);
  put("outbox/Y", "y\r\n", 60s);
  put("outbox/COM4/Z", "z\r\n", 1000s);  // another port's
  put("outbox/NEW", "still being written", 1s);
  put("outbox/.hidden", "h\r\n");
  put("outbox/N.part", "p\r\n");
  put("outbox/N.part.2", "p\r\n");
  put("outbox/Y.format", "1 1\n");
  files.addSymlink("outbox/LINK", "/etc/passwd");

  EXPECT_EQ(claimAll("COM3"), (std::vector<std::string>{"outbox/COM3/A", "outbox/COM3/B",
                                                        "outbox/COM3/C", "outbox/X", "outbox/Y"}));
  // X and Y do not turn up here, as COM3 still holds them.
  EXPECT_EQ(claimAll("COM4"), (std::vector<std::string>{"outbox/COM4/Z"}));
  for (const char* left :
       {"outbox/NEW", "outbox/.hidden", "outbox/N.part", "outbox/N.part.2", "outbox/LINK"}) {
    EXPECT_TRUE(files.exists(left)) << left;
  }
}

TEST_F(OutboxInMemory, TheFormatComesFromTheCompanionElseFromTheLines) {
  put("outbox/DATA.TXT", "a\r\nbb\r\n");
  put("outbox/DATA.TXT.format", "80 120\n");
  // Without a companion the longest line gives the length and the number of lines the count: "abc"
  // and "de" make 3 and 2, line ends not included.
  put("outbox/COM3/OWN.TXT", "abc\nde\n", 120s);
  put("outbox/OWN.TXT.format", "9 9\n");  // beside another folder's file: not its companion
  OutboxFile own = claimOne("COM3");
  EXPECT_EQ(own.name, "OWN.TXT");
  EXPECT_EQ(own.format.recordLength, 3);
  EXPECT_EQ(own.format.records, 2);
  EXPECT_TRUE(own.companion.empty());
  OutboxFile described = claimOne("COM3");
  EXPECT_EQ(described.name, "DATA.TXT");
  // The companion wins over the content, whose two lines would have given 2 and 2.
  EXPECT_EQ(described.format.recordLength, 80);
  EXPECT_EQ(described.format.records, 120);
  // The companion keeps its place in the outbox while its file is claimed.
  EXPECT_EQ(described.companion, "outbox/DATA.TXT.format");
}

// The numbers come from the measure the station made before the call: a file not measured
// yet waits where it is, a call reads nothing of a measured one, and one changed since its
// measure waits for the next.
TEST_F(OutboxInMemory, AFileIsOfferedOnlyAsItWasMeasuredAndTheCallReadsNothing) {
  put("outbox/DATA.TXT", "ab\r\n");
  put("outbox/DESCRIBED.TXT", "whatever\r\n", 30s);
  put("outbox/DESCRIBED.TXT.format", "80 120\n", 30s);
  OutboxPick pick = outbox.claimNext("COM3", kNow);
  ASSERT_TRUE(pick.file.has_value());
  EXPECT_EQ(pick.file->name, "DESCRIBED.TXT");  // its companion needs no measure
  EXPECT_FALSE(outbox.claimNext("COM3", kNow).file.has_value());
  EXPECT_TRUE(files.exists("outbox/DATA.TXT"));

  outbox.measureWaiting({"COM3"}, kNow, {});
  const int readsBefore = files.reads();
  pick = outbox.claimNext("COM3", kNow);
  EXPECT_EQ(files.reads(), readsBefore);
  ASSERT_TRUE(pick.file.has_value());
  EXPECT_EQ(pick.file->format.recordLength, 2);
  EXPECT_EQ(pick.file->format.records, 1);
  std::string error;
  ASSERT_TRUE(outbox.giveBack(*pick.file, error)) << error;
  // Given back as it was: its measure still holds.
  pick = outbox.claimNext("COM3", kNow);
  ASSERT_TRUE(pick.file.has_value());
  ASSERT_TRUE(outbox.giveBack(*pick.file, error)) << error;

  put("outbox/DATA.TXT", "abcdef\r\nabc\r\n", 30s);  // written again since its measure
  EXPECT_FALSE(outbox.claimNext("COM3", kNow).file.has_value());
  outbox.measureWaiting({"COM3"}, kNow, {});
  pick = outbox.claimNext("COM3", kNow);
  ASSERT_TRUE(pick.file.has_value());
  EXPECT_EQ(pick.file->format.recordLength, 6);
  EXPECT_EQ(pick.file->format.records, 2);
}

// Each goes to outbox/failed/ with its cause, and the call goes on to the next file.
TEST_F(OutboxInMemory, AFileThatCannotBeSentAsItIsIsSetAsideAtOnce) {
  const std::string longest(32, 'N');
  put("outbox/" + longest + "X", "a\r\n", 500s);  // 33 bytes
  put("outbox/BAD", "a\r\n", 400s);
  put("outbox/BAD.format", "80\n");
  put("outbox/WIDE", std::string(5000, 'w') + "\r\n", 300s);
  put("outbox/" + longest, "fits\r\n", 200s);

  OutboxPick pick = callAfterMeasuring(outbox, "COM3", kNow);
  ASSERT_TRUE(pick.file.has_value());
  EXPECT_EQ(pick.file->name, longest);
  EXPECT_TRUE(pick.errors.empty());
  ASSERT_EQ(pick.setAside.size(), 3u);
  EXPECT_EQ(pick.setAside[0].path, "outbox/failed/20261225T194501Z-COM3-" + longest + "X");
  EXPECT_EQ(pick.setAside[0].cause,
            "its name has 33 bytes, more than the 32 of the sizing packet's name field");
  EXPECT_EQ(pick.setAside[1].path, "outbox/failed/20261225T194501Z-COM3-BAD");
  EXPECT_EQ(pick.setAside[1].cause,
            "outbox/BAD.format: expected \"LINELEN RECORDCOUNT\", two whole numbers");
  EXPECT_EQ(files.content("outbox/failed/20261225T194501Z-COM3-BAD.format"), "80\n");
  EXPECT_EQ(pick.setAside[2].path, "outbox/failed/20261225T194501Z-COM3-WIDE");
  EXPECT_EQ(pick.setAside[2].cause,
            "outbox/WIDE: its longest line has 5000 bytes, more than the 4091 bytes a data packet "
            "can carry");
  EXPECT_FALSE(files.exists("outbox/BAD.format"));
}

TEST_F(OutboxInMemory, ASentFileGoesToSentNamedAsArrivalsAreNeverReplacing) {
  put("outbox/DATA.TXT", "first\r\n");
  put("outbox/DATA.TXT.format", "10 1\n");
  OutboxFile first = claimOne("COM3");
  std::string placed;
  std::string error;
  ASSERT_TRUE(outbox.markSent(first, kNow, placed, error)) << error;
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(placed, "outbox/sent/20261225T194501Z-COM3-DATA.TXT");
  EXPECT_EQ(files.content("outbox/sent/20261225T194501Z-COM3-DATA.TXT.format"), "10 1\n");

  put("outbox/DATA.TXT", "second\r\n");  // the same name again, sent the same second
  OutboxFile second = claimOne("COM3");
  ASSERT_TRUE(outbox.markSent(second, kNow, placed, error)) << error;
  EXPECT_EQ(placed, "outbox/sent/20261225T194501Z-COM3-2-DATA.TXT");
  EXPECT_EQ(files.content("outbox/sent/20261225T194501Z-COM3-DATA.TXT"), "first\r\n");
  EXPECT_EQ(files.content("outbox/sent/20261225T194501Z-COM3-2-DATA.TXT"), "second\r\n");
  EXPECT_FALSE(callAfterMeasuring(outbox, "COM3", kNow).file.has_value());
}

TEST_F(OutboxInMemory, AFileIsTriedThreeTimesThenSetAside) {
  put("outbox/DATA.TXT", "a\r\n");
  for (int failure = 1; failure < kOutboxAttempts; ++failure) {
    // A port may fail it, another take it next: the failures are the file's.
    OutboxFile file = claimOne(failure % 2 ? "COM3" : "COM4");
    const Outbox::FailureOutcome outcome = outbox.markFailed(file, kNow);
    EXPECT_EQ(outcome.failures, failure);
    EXPECT_FALSE(outcome.setAside);
    EXPECT_EQ(outcome.path, "outbox/DATA.TXT");
    EXPECT_TRUE(outcome.error.empty()) << outcome.error;
  }
  const Outbox::FailureOutcome last = outbox.markFailed(claimOne("COM3"), kNow);
  EXPECT_EQ(last.failures, kOutboxAttempts);
  EXPECT_TRUE(last.setAside);
  EXPECT_EQ(last.path, "outbox/failed/20261225T194501Z-COM3-DATA.TXT");
  EXPECT_FALSE(callAfterMeasuring(outbox, "COM3", kNow).file.has_value());
}

TEST_F(OutboxInMemory, AChangedFileOrAGiveBackStartsNoCountOfFailures) {
  put("outbox/DATA.TXT", "a\r\n");
  EXPECT_EQ(outbox.markFailed(claimOne("COM3"), kNow).failures, 1);
  EXPECT_EQ(outbox.markFailed(claimOne("COM3"), kNow).failures, 2);
  // Someone puts a corrected file in its place (renamed in: an mtime of its own).
  put("outbox/DATA.TXT", "a corrected one\r\n", 30s);
  // The new mtime, 30 s old instead of 60 s, marks it as a different file under the same name, so
  // the count starts again at 1 rather than reaching 3.
  EXPECT_EQ(outbox.markFailed(claimOne("COM3"), kNow).failures, 1);
  std::string error;
  // Five rounds are more than the attempts a file gets, so a give-back counted as a failure would
  // show. The next failure is number 2: giving back neither adds to the count nor clears it.
  for (int stop = 0; stop < 5; ++stop) {
    ASSERT_TRUE(outbox.giveBack(claimOne("COM3"), error)) << error;
  }
  EXPECT_EQ(outbox.markFailed(claimOne("COM3"), kNow).failures, 2);
}

// A newer file took the name while the old one was being sent: the old one fails aside, the
// newer one stays for the next call.
TEST_F(OutboxInMemory, AFailedFileNeverReplacesANewerOneOfItsName) {
  put("outbox/DATA.TXT", "old\r\n");
  OutboxFile old = claimOne("COM3");
  put("outbox/DATA.TXT", "newer\r\n", 10s);
  const Outbox::FailureOutcome outcome = outbox.markFailed(old, kNow);
  // This is only its first failure; it is set aside because its old place is taken, not because
  // its attempts are used up.
  EXPECT_TRUE(outcome.setAside);
  EXPECT_EQ(files.content("outbox/DATA.TXT"), "newer\r\n");
  EXPECT_EQ(files.content(outcome.path), "old\r\n");

  OutboxFile newer = claimOne("COM3");
  put("outbox/DATA.TXT", "newest\r\n", 10s);
  std::string error;
  // Unlike a failure, a give-back that finds the name taken moves nothing: it returns false and
  // the file stays claimed on disk.
  EXPECT_FALSE(outbox.giveBack(newer, error));
  EXPECT_EQ(error,
            "outbox/.sending/COM3/DATA.TXT: a newer outbox/DATA.TXT is waiting; this one stays, "
            "to go first to the next terminal on COM3");
  EXPECT_EQ(files.content("outbox/.sending/COM3/DATA.TXT"), "newer\r\n");
  EXPECT_EQ(files.content("outbox/DATA.TXT"), "newest\r\n");
}

// The station was killed while COM3 sent LEFT.TXT: it goes first to COM3's next terminal,
// and back to COM3's own folder when given back.
TEST_F(OutboxInMemory, AFileLeftClaimedGoesFirstToTheNextTerminalOnItsPort) {
  // Made by hand to look like what a killed station leaves behind; this Outbox has claimed nothing
  // yet.
  files.addDirectory("outbox/.sending");
  files.addDirectory("outbox/.sending/COM3");
  put("outbox/.sending/COM3/LEFT.TXT", "l\r\n", 10s);
  put("outbox/OLDER.TXT", "o\r\n", 1000s);
  EXPECT_EQ(claimOne("COM4").name, "OLDER.TXT");  // another port's leftover is not for COM4
  // COM4 now holds OLDER.TXT, so another old file is needed to show that the leftover, only 10 s
  // old, goes first whatever its age.
  put("outbox/OLDEST.TXT", "o\r\n", 2000s);

  OutboxFile left = claimOne("COM3");
  EXPECT_EQ(left.name, "LEFT.TXT");  // before any file that waits in the outbox
  // The .sending path tells only the port, not whether the file came from outbox/ or outbox/COM3/,
  // so the origin becomes the port's own folder and no other port can take it.
  EXPECT_EQ(left.origin, "outbox/COM3/LEFT.TXT");
  std::string error;
  ASSERT_TRUE(outbox.giveBack(left, error)) << error;
  EXPECT_TRUE(files.exists("outbox/COM3/LEFT.TXT"));
}

TEST_F(OutboxInMemory, NothingWaitingIsNoErrorAndAMissingOutboxIsOne) {
  OutboxPick pick = callAfterMeasuring(outbox, "COM9", kNow);  // no outbox/COM9/: it is optional
  EXPECT_FALSE(pick.file.has_value());
  EXPECT_TRUE(pick.errors.empty());
  EXPECT_TRUE(pick.setAside.empty());

  sim::FaultyFileSystem empty;
  empty.addEntry("outbox", EntryType::RegularFile);
  Outbox broken(empty);
  pick = callAfterMeasuring(broken, "COM3", kNow);
  EXPECT_FALSE(pick.file.has_value());
  EXPECT_EQ(pick.errors, (std::vector<std::string>{"outbox: Not a directory"}));
}

}  // namespace
}  // namespace paxlnk

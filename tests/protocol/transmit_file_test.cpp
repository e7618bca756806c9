// How TRANSMIT reads the file it sends: the look for CR LF before the handshake, LF-only
// (Linux) text files, a count that differs from the one announced, and Esc or a stop request
// in every loop that reads the file.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/stop_request.h"
#include "protocol/packets.h"
#include "protocol/transmit_transfer.h"
#include "sim/virtual_link/receiving_terminal.h"
#include "support/virtual_rig.h"

namespace paxlnk::testing {
namespace {

using sim::ReceivingTerminal;

// One transmit on a fresh simulated link, the terminal taking every packet.
struct TransmitRun {
  explicit TransmitRun(FileSystem* files = nullptr)
      : link{rig.serial, rig.keyboard, files ? *files : rig.files, rig.trace, rig.screen} {
    rig.line.setTerminal(&terminal);
    terminal.ready(rig.line, sim::VirtualClock::seconds(1.5));
  }
  std::optional<bool> send(const std::string& name, long recordLength, long recordCount) {
    TransmitTransfer transfer(link);
    std::optional<bool> result = transfer.PIT_TRAN(0, name, static_cast<double>(recordLength),
                                                   static_cast<double>(recordCount));
    rig.serial.SWWAIT(3);
    return result;
  }
  std::string sentByComputer() const { return rig.line.sentBy(sim::Side::Computer); }

  sim::VirtualRig rig;
  ReceivingTerminal terminal;
  Link link;
};

TEST(TransmitLineEnds, LfEndsLinesOnlyInAFileWithoutAnyCrLf) {
  const std::string lfTaken = "DATA.TXT holds no CR LF: its LF line ends were taken";
  // The scan reads 64 KiB blocks: a CR LF far into the file, and one split between two of
  // its blocks, still make the whole file a CR LF file.
  std::string lfLinesThenCrLf;
  for (int i = 0; i < 20000; ++i) lfLinesThenCrLf += "ab\n";
  lfLinesThenCrLf += "cd\r\n";
  std::string crLfSplitAtTheScanBlock(64 * 1024 - 1, 'x');
  crLfSplitAtTheScanBlock += "\r\nab\n";
  const struct {
    const char* what;
    std::string file;
    long recordLength;
    std::vector<Bytes> records;
    bool lfTaken;
  } cases[] = {
      {"LF lines", "one\ntwo\n\nlong line\n", 4, {"one ", "two ", "    ", "long"}, true},
      {"LF lines, the last without its LF", "one\ntwo", 3, {"one", "two"}, true},
      {"LF lines and an end-of-file mark", "one\n\x1A", 3, {"one"}, true},
      {"a lone CR is data in an LF file", "a\rb\n", 3, {"a\rb"}, true},
      {"one CR LF: a lone LF is data", "a\nb\r\nc\n", 3, {"a\nb", "c\n "}, false},
      {"no line end at all", "abc", 3, {"abc"}, false},
      {"empty file", "", 3, {}, false},
      // 20000 LF lines, then the file's one CR LF: all of it is one line.
      {"a CR LF far into the file", lfLinesThenCrLf, 2, {"ab"}, false},
      {"a CR LF split between scan blocks", crLfSplitAtTheScanBlock, 2, {"xx", "ab"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TransmitRun run;
    run.rig.files.addFile("DATA.TXT", c.file);
    const long count = static_cast<long>(c.records.size());
    EXPECT_EQ(run.send("DATA.TXT", c.recordLength, count), true);
    EXPECT_EQ(run.terminal.records(), c.records);
    EXPECT_EQ(run.rig.errors, c.lfTaken ? ErrorLog{lfTaken} : ErrorLog{});
  }
}

TEST(TransmitRecordCount, ACountThatDiffersIsReportedAndTheResultStands) {
  const struct {
    long announced;
    ErrorLog advisories;
  } cases[] = {
      {3, {}},
      {5, {"3 records were sent; the count announced was 5"}},
      {1, {"3 records were sent; the count announced was 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    TransmitRun run;
    run.rig.files.addFile("DATA.TXT", "a\r\nb\r\nc\r\n");
    EXPECT_EQ(run.send("DATA.TXT", 1, c.announced), true);
    EXPECT_EQ(run.terminal.records().size(), 3u);
    EXPECT_EQ(run.rig.errors, c.advisories);
  }
}

// The sent file's reads through a hook that runs before each one, so that a test can press
// Esc or request a stop at the n-th read. `endless` gives a file like /dev/zero that passes as
// a regular file: only Esc or a stop should end a loop that reads it (it does end after
// kEndlessReads reads, so that a loop that misses them fails the test instead of hanging it).
class HookedFiles final : public FileSystemWrapper {
 public:
  static constexpr int kEndlessReads = 20000;
  HookedFiles(FileSystem& inner, bool endless) : FileSystemWrapper(inner), endless_(endless) {}
  int reads() const { return reads_; }
  std::function<void(int read)> beforeRead = [](int) {};

  std::unique_ptr<ReadableFile> openForReading(const std::string& name,
                                               std::string& error) override {
    std::unique_ptr<ReadableFile> file = FileSystemWrapper::openForReading(name, error);
    if (!file) return nullptr;
    return std::make_unique<HookedFile>(*this, std::move(file));
  }

 private:
  class HookedFile final : public ReadableFile {
   public:
    HookedFile(HookedFiles& owner, std::unique_ptr<ReadableFile> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    long read(std::size_t count, std::string& out) override {
      owner_.beforeRead(++owner_.reads_);
      if (!owner_.endless_) return inner_->read(count, out);
      out.assign(owner_.reads_ < kEndlessReads ? count : 0, 'x');
      return static_cast<long>(out.size());
    }
    bool rewind() override { return inner_->rewind(); }
    const std::string& error() const override { return inner_->error(); }

   private:
    HookedFiles& owner_;
    std::unique_ptr<ReadableFile> inner_;
  };

  bool endless_;
  int reads_ = 0;
};

TEST(TransmitFileReading, EscEndsEveryLoopThatReadsTheFile) {
  // A line of 1 MiB: the data stage reads a thousand blocks of it before it has a record to
  // send. The look for CR LF before the handshake takes 17 reads of 64 KiB.
  const struct {
    const char* what;
    bool endless;
    int escAtRead;
    const char* status;
    std::size_t unitsSent;  // what the terminal got
  } cases[] = {
      {"in the look for CR LF of a file that never ends", true, 1000, "", 0},
      {"in the data stage, within a long line", false, 300, "Failed in Data Transfer", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::FaultyFileSystem backing;
    backing.addFile("DATA.TXT", std::string(1 << 20, 'y') + "\r\n");
    HookedFiles files(backing, c.endless);
    TransmitRun run(&files);
    files.beforeRead = [&](int read) {
      if (read == c.escAtRead) run.rig.keyboard.pressNow(kEscKey);
    };
    EXPECT_EQ(run.send("DATA.TXT", 3, 1), false);
    EXPECT_EQ(run.rig.status(), c.status);
    EXPECT_EQ(files.reads(), c.escAtRead);  // Esc is seen before the next read
    EXPECT_EQ(run.terminal.units().size(), c.unitsSent);
    EXPECT_FALSE(run.rig.screen.progress().active());
  }
}

TEST(TransmitFileReading, AStopRequestEndsEveryLoopThatReadsTheFile) {
  const struct {
    const char* what;
    bool endless;
    int stopAtRead;
    bool sizingSent;
  } cases[] = {
      {"in the look for CR LF of a file that never ends", true, 500, false},
      {"in the data stage, within a long line", false, 300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::FaultyFileSystem backing;
    backing.addFile("DATA.TXT", std::string(1 << 20, 'y') + "\r\n");
    HookedFiles files(backing, c.endless);
    files.beforeRead = [&](int read) {
      if (read == c.stopAtRead) requestStop(SIGTERM);
    };
    TransmitRun run(&files);
    int stoppedBy = 0;
    try {
      run.send("DATA.TXT", 3, 1);
    } catch (const StopRequested& stop) {
      stoppedBy = stop.signalNumber;
    }
    clearStopRequest();
    EXPECT_EQ(stoppedBy, SIGTERM);
    EXPECT_EQ(files.reads(), c.stopAtRead);  // the stop is seen before the next read
    EXPECT_EQ(run.sentByComputer(), c.sizingSent ? sizingPacket(3, 1, "DATA.TXT") : "");
  }
}

}  // namespace
}  // namespace paxlnk::testing

// How TRANSMIT reads the file it sends: Esc or a stop request ends every loop that reads it.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/packets.h"
#include "protocol/transmit_transfer.h"
#include "serial/stop_request.h"
#include "sim/virtual_link/receiving_terminal.h"
#include "sim/virtual_link/virtual_rig.h"

namespace paxlnk::testing {
namespace {

using sim::ReceivingTerminal;

// One transmit on a fresh simulated link, the terminal taking every packet.
struct TransmitRun {
  explicit TransmitRun(FileSystem* files = nullptr)
      : link{rig.serial, rig.console,  rig.keyboard,
             rig.screen, rig.progress, files ? *files : rig.files,
             rig.errors, rig.figures} {
    rig.serial.setTerminal(&terminal);
    terminal.ready(rig.serial, sim::VirtualClock::seconds(1.5));
  }
  std::optional<bool> send(const std::string& name, long recordLength, long recordCount) {
    TransmitTransfer transfer(link);
    std::optional<bool> result = transfer.PIT_TRAN(0, name, static_cast<double>(recordLength),
                                                   static_cast<double>(recordCount));
    rig.serial.SWWAIT(3);
    return result;
  }
  std::string sentByComputer() const { return rig.serial.sentBy(sim::Side::Computer); }

  sim::VirtualRig rig;
  ReceivingTerminal terminal;
  Link link;
};

// The sent file's reads through a hook that runs before each one, so that a test can press
// Esc or request a stop at the n-th read.
class HookedFiles final : public FileSystem {
 public:
  explicit HookedFiles(sim::FaultyFileSystem& inner) : inner_(inner) {}
  int reads() const { return reads_; }
  std::function<void(int read)> beforeRead = [](int) {};

  std::unique_ptr<WritableFile> create(const std::string& name, std::string& error) override {
    return inner_.create(name, error);
  }
  std::unique_ptr<ReadableFile> openForReading(const std::string& name,
                                               std::string& error) override {
    std::unique_ptr<ReadableFile> file = inner_.openForReading(name, error);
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
      return inner_->read(count, out);
    }
    const std::string& error() const override { return inner_->error(); }

   private:
    HookedFiles& owner_;
    std::unique_ptr<ReadableFile> inner_;
  };

  sim::FaultyFileSystem& inner_;
  int reads_ = 0;
};

// A line of 1 MiB: the data stage reads a thousand blocks of it before it has a record to send.
TEST(TransmitFileReading, EscEndsTheReadingOfALongLine) {
  sim::FaultyFileSystem backing;
  backing.addFile("DATA.TXT", std::string(1 << 20, 'y') + "\r\n");
  HookedFiles files(backing);
  TransmitRun run(&files);
  files.beforeRead = [&](int read) {
    if (read == 300) run.rig.keyboard.pressNow(kEscKey);
  };
  EXPECT_EQ(run.send("DATA.TXT", 3, 1), false);
  EXPECT_EQ(run.rig.status(), "Failed in Data Transfer");
  EXPECT_EQ(files.reads(), 300);  // Esc is seen before the next read
  EXPECT_EQ(run.sentByComputer(), sizingPacket(3, 1, "DATA.TXT"));
  EXPECT_FALSE(run.rig.progress.active());
}

TEST(TransmitFileReading, AStopRequestEndsTheReadingOfALongLine) {
  sim::FaultyFileSystem backing;
  backing.addFile("DATA.TXT", std::string(1 << 20, 'y') + "\r\n");
  HookedFiles files(backing);
  files.beforeRead = [](int read) {
    if (read == 300) requestStop(SIGTERM);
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
  EXPECT_EQ(files.reads(), 300);  // the stop is seen before the next read
  EXPECT_EQ(run.sentByComputer(), sizingPacket(3, 1, "DATA.TXT"));
}

}  // namespace
}  // namespace paxlnk::testing

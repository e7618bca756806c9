// libFuzzer target: the receive transfer (PIT_RECV) against a terminal whose every burst of
// bytes is the fuzzer's, over the virtual link in virtual time.
//
// Input: one options byte, then the terminal's bursts (fuzz_input.h). Options bit 7 presses
// Esc at (bits 0-6) x 3 s of virtual time.
//
// Checked: no crash or sanitizer report; no loop that polls without waiting (the link throws);
// the transfer ends within the protocol's own limits of virtual time; the timer slots are
// free; no file is created but plain files in the current directory; a received file holds
// whole records only; success is answered with ACK.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/fuzz/fuzz_input.h"
#include "bench/fuzz/fuzz_rig.h"
#include "bench/fuzz/fuzz_terminal.h"
#include "protocol/control_bytes.h"
#include "protocol/receive_transfer.h"
#include "protocol/received_file.h"

namespace paxlnk::fuzz {
namespace {

constexpr int kPort = sim::VirtualLink::kPort;

// Reads, each up to ten seconds and each refusal followed by up to ten seconds of discarding:
// ten in the handshake and ten in the sizing stage, and in the data stage ten after every good
// record, of which there are at most one per five input bytes (the shortest packet) plus one
// per burst.
sim::Micros timeLimit(std::size_t inputSize, std::size_t bursts) {
  const auto goodRecords = static_cast<sim::Micros>(inputSize / 5 + bursts);
  const sim::Micros attempts = 10 + 10 + 10 * (goodRecords + 1);
  return 2'000'000 + attempts * 2 * kLongestWait;
}

void checkReceivedFile(const ReceiveTransfer& transfer) {
  const std::string name = receivedFileName(transfer.state().fileName);
  struct stat status {};
  if (name.empty() || ::lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  const long recordLength = transfer.state().recordLength;
  if (recordLength < 0) return;
  if (status.st_size % (recordLength + 2) != 0) {
    fail("the received file holds " + std::to_string(status.st_size) +
         " bytes, not whole records of " + std::to_string(recordLength) + " bytes and CR LF");
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  ScratchDirectory scratch;
  FuzzRig rig;
  const std::uint8_t options = data[0];
  FuzzTerminal terminal(readBursts(data + 1, size - 1));
  rig.line.setTerminal(&terminal);
  if ((options & 0x80) != 0) rig.keyboard.press(kEscKey, (options & 0x7F) * 3'000'000);
  terminal.start(rig.line);

  ReceiveTransfer transfer(rig.link);
  const std::optional<bool> received = transfer.PIT_RECV(kPort);

  if (std::getenv("PAXLNK_FUZZ_VERBOSE") != nullptr) {  // for checking the corpus by hand
    std::fprintf(stderr, "%s after %lld ms of virtual time, status \"%s\"\n",
                 received.value_or(false) ? "completed" : "failed",
                 static_cast<long long>(rig.clock.now() / 1000), rig.console.rowBytes(12).c_str());
  }
  rig.checkAfterRun(timeLimit(size, terminal.burstCount()));
  rig.serial.SWCLOSECOM(kPort, 0);  // as the program does: what is queued leaves the line
  if (!received.has_value()) fail("the open port gave no speed");
  checkReceivedFile(transfer);
  if (*received && (terminal.heard().empty() || terminal.heard().back() != ACK)) {
    fail("the transfer succeeded without answering the termination with ACK");
  }
}

}  // namespace
}  // namespace paxlnk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  paxlnk::fuzz::run(data, size);
  return 0;
}

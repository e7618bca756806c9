// libFuzzer target: the transmit transfer (PIT_TRAN) of a small file against a terminal whose
// every reply is the fuzzer's, over the virtual link in virtual time.
//
// Input: three options bytes, then the terminal's bursts (fuzz_input.h), the first sent at
// the start and each later one when a packet from the computer has arrived whole. Options:
// byte 0 the record length (0 to 255); byte 1 the number of lines in the file (0 to 255),
// whose lengths run around the record length, empty ones included; byte 2 bit 7 presses Esc
// at (bits 0-6) x 3 s of virtual time.
//
// Checked: no crash or sanitizer report; no loop that polls without waiting (the link throws);
// the transfer ends within the protocol's own limits of virtual time; the timer slots are
// free; nothing is created in or beside the working directory; success comes only after the
// termination was sent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/fuzz/fuzz_input.h"
#include "bench/fuzz/fuzz_rig.h"
#include "bench/fuzz/fuzz_terminal.h"
#include "protocol/transmit_transfer.h"

namespace paxlnk::fuzz {
namespace {

constexpr int kPort = sim::VirtualLink::kPort;
constexpr const char* kFileName = "SEND.TXT";
constexpr std::string_view kTermination = "\x04\x04\x04\x04";

void writeFile(int recordLength, int lines) {
  std::ofstream out(kFileName, std::ios::binary);
  for (int line = 0; line < lines; ++line) {
    const int length = (line * 37) % (recordLength + 20);
    for (int i = 0; i < length; ++i) out.put(static_cast<char>('A' + (line + i) % 26));
    out << "\r\n";
  }
}

// Ten handshake reads, then ten attempts of ten seconds for the sizing packet, each line
// and the termination.
sim::Micros timeLimit(int lines) {
  return 2'000'000 + (10 + 10 * (lines + 2)) * kLongestWait;
}

void run(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  ScratchDirectory scratch;
  const int recordLength = data[0];
  const int lines = data[1];
  writeFile(recordLength, lines);
  FuzzRig rig;
  FuzzTerminal terminal(readBursts(data + 3, size - 3));
  rig.line.setTerminal(&terminal);
  if ((data[2] & 0x80) != 0) rig.keyboard.press(kEscKey, (data[2] & 0x7F) * 3'000'000);
  terminal.start(rig.line);

  TransmitTransfer transfer(rig.link);
  const std::optional<bool> sent = transfer.PIT_TRAN(kPort, kFileName, recordLength, lines);

  if (std::getenv("PAXLNK_FUZZ_VERBOSE") != nullptr) {  // for checking the corpus by hand
    std::fprintf(stderr, "%s after %lld ms of virtual time, status \"%s\"\n",
                 sent.value_or(false) ? "completed" : "failed",
                 static_cast<long long>(rig.clock.now() / 1000), rig.console.rowBytes(12).c_str());
  }
  rig.checkAfterRun(timeLimit(lines));
  rig.serial.SWCLOSECOM(kPort, 0);  // as the program does: what is queued leaves the line
  if (!sent.has_value()) fail("the open port gave no speed");
  const Bytes& heard = terminal.heard();
  if (*sent &&
      (heard.size() < kTermination.size() ||
       std::string_view(heard).substr(heard.size() - kTermination.size()) != kTermination)) {
    fail("the transfer succeeded without sending the termination last");
  }
}

}  // namespace
}  // namespace paxlnk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  paxlnk::fuzz::run(data, size);
  return 0;
}

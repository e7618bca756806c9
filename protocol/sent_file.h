#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "protocol/link.h"
#include "protocol/packets.h"
#include "protocol/record_cutter.h"

namespace paxlnk {

// Opens the file that TRANSMIT sends. nullptr when it cannot be opened or is not a regular
// file (a directory, a FIFO, a device such as /dev/zero), the reason appended to link.events.
std::unique_ptr<ReadableFile> openSentFile(Link& link, const std::string& name);

// What readSentFile gives besides a byte count (0 at the end of the file).
inline constexpr long kSentFileReadFailed = -1;     // the reason appended to link.events
inline constexpr long kSentFileReadCancelled = -2;  // Esc was the last key

// One read of up to `count` bytes of the sent file into `block`. Every loop that reads the
// file reads through this, so that none can run on unstoppably: a stop request (a signal)
// throws StopRequested before the read, and Esc as the last key cancels it. A read that a
// signal interrupted is tried again only when no stop was requested.
long readSentFile(Link& link, ReadableFile& file, std::size_t count, Bytes& block);

enum class ScanOutcome { Done, Cancelled, Failed };

// Before anything goes on the line: reads the file through once to learn how its lines end
// (LineEndsScan), then puts it back at its first byte.
ScanOutcome scanLineEnds(Link& link, ReadableFile& file, LineEnds& lineEnds);

}  // namespace paxlnk

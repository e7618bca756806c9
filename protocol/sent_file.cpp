/*
 * Opens the file to be sent, reads it in blocks and scans it for its line ends. The scan reads
 * through readSentFile, so a stop request or Esc takes effect between two blocks. Failures are
 * logged where they occur, and callers get just a result to act on.
 */
#include "protocol/sent_file.h"

#include "base/stop_request.h"
#include "protocol/error_log.h"
#include "protocol/line_ends_scan.h"

namespace paxlnk {
namespace {

// The look for a CR LF reads in large blocks and lets memchr find each LF.
constexpr std::size_t kScanBlockSize = 64 * 1024;

// Takes a key first: no wait between the reads looks at the keyboard.
bool escIsLastKey(Link& link) {
  link.keyboard.takeKey();
  return escPressed(link);
}

void logReadFailure(Link& link, const ReadableFile& file) {
  logError(link.events, "cannot read the file to send", file.error());
}

}  // namespace

std::unique_ptr<ReadableFile> openSentFile(Link& link, const std::string& name) {
  std::string error;
  std::unique_ptr<ReadableFile> file = link.files.openForReading(name, error);
  if (!file) logError(link.events, "cannot open the file to send", error);
  return file;
}

long readSentFile(Link& link, ReadableFile& file, std::size_t count, Bytes& block) {
  for (;;) {
    throwIfStopRequested();
    if (escIsLastKey(link)) return kSentFileReadCancelled;
    const long read = file.read(count, block);
    // Starts the pass over, so the stop request and the keyboard are looked at again before the
    // retry.
    if (read == kReadInterrupted) continue;
    if (read < 0) {
      logReadFailure(link, file);
      return kSentFileReadFailed;
    }
    return read;
  }
}

ScanOutcome scanLineEnds(Link& link, ReadableFile& file, LineEnds& lineEnds) {
  Bytes block;
  block.reserve(kScanBlockSize);
  LineEndsScan scan;
  for (;;) {
    const long read = readSentFile(link, file, kScanBlockSize, block);
    // Must come before the test below: the cancel value is -2, which `read < 0` would report as a
    // failure.
    if (read == kSentFileReadCancelled) return ScanOutcome::Cancelled;
    if (read < 0) return ScanOutcome::Failed;
    if (read == 0 || !scan.feed(block)) break;
  }
  if (!file.rewind()) {
    logReadFailure(link, file);
    return ScanOutcome::Failed;
  }
  // Set on success alone; a cancelled or failed scan leaves the caller's value as it was.
  lineEnds = scan.lineEnds();
  return ScanOutcome::Done;
}

}  // namespace paxlnk

#include "protocol/sent_file.h"

#include "base/stop_request.h"
#include "protocol/error_log.h"

namespace paxlnk {
namespace {

// The look for a CR LF reads in large blocks and lets memchr find each LF.
constexpr std::size_t kScanBlockSize = 64 * 1024;
constexpr char kCr = '\r';
constexpr char kLf = '\n';

// Takes a key first: no wait between the reads looks at the keyboard.
bool escIsLastKey(Link& link) {
  link.keyboard.takeKey();
  return escPressed(link);
}

void logReadFailure(Link& link, const ReadableFile& file) {
  logError(link.sink, "cannot read the file to send", file.error());
}

}  // namespace

std::unique_ptr<ReadableFile> openSentFile(Link& link, const std::string& name) {
  std::string error;
  std::unique_ptr<ReadableFile> file = link.files.openForReading(name, error);
  if (!file) logError(link.sink, "cannot open the file to send", error);
  return file;
}

long readSentFile(Link& link, ReadableFile& file, std::size_t count, Bytes& block) {
  for (;;) {
    throwIfStopRequested();
    if (escIsLastKey(link)) return kSentFileReadCancelled;
    const long read = file.read(count, block);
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
  bool holdsLf = false;
  bool crLfFound = false;
  char byteBefore = 0;  // the last byte of the block before
  while (!crLfFound) {
    const long read = readSentFile(link, file, kScanBlockSize, block);
    if (read == kSentFileReadCancelled) return ScanOutcome::Cancelled;
    if (read < 0) return ScanOutcome::Failed;
    if (read == 0) break;
    for (std::size_t lf = block.find(kLf); lf != Bytes::npos; lf = block.find(kLf, lf + 1)) {
      if ((lf > 0 ? block[lf - 1] : byteBefore) == kCr) {
        crLfFound = true;
        break;
      }
      holdsLf = true;
    }
    byteBefore = block.back();
  }
  if (!file.rewind()) {
    logReadFailure(link, file);
    return ScanOutcome::Failed;
  }
  lineEnds = holdsLf && !crLfFound ? LineEnds::LfOnly : LineEnds::CrLf;
  return ScanOutcome::Done;
}

}  // namespace paxlnk

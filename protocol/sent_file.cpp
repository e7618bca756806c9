#include "protocol/sent_file.h"

#include "protocol/error_log.h"
#include "serial/stop_request.h"

namespace paxlnk {
namespace {

bool escIsLastKey(Link& link) {
  link.keyboard.takeKey();
  return link.keyboard.lastKey() == kEscKey;
}

}  // namespace

std::unique_ptr<ReadableFile> openSentFile(Link& link, const std::string& name) {
  std::string error;
  std::unique_ptr<ReadableFile> file = link.files.openForReading(name, error);
  if (!file) logError(link.errors, "cannot open the file to send", error);
  return file;
}

long readSentFile(Link& link, ReadableFile& file, std::size_t count, Bytes& block) {
  for (;;) {
    throwIfStopRequested();
    if (escIsLastKey(link)) return kSentFileReadCancelled;
    const long read = file.read(count, block);
    if (read == kReadInterrupted) continue;
    if (read < 0) {
      logError(link.errors, "cannot read the file to send", file.error());
      return kSentFileReadFailed;
    }
    return read;
  }
}

}  // namespace paxlnk

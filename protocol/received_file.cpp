#include "protocol/received_file.h"

#include <string>

#include "protocol/error_log.h"
#include "protocol/receive_transfer.h"

namespace paxlnk {

std::string receivedFileName(std::string_view nameBytes) {
  nameBytes = nameBytes.substr(0, nameBytes.find('\0'));
  const std::size_t lastSeparator = nameBytes.find_last_of(":\\/");
  if (lastSeparator != std::string_view::npos) nameBytes.remove_prefix(lastSeparator + 1);
  return std::string(nameBytes);
}

std::unique_ptr<WritableFile> createReceivedFile(Link& link, std::string_view nameBytes) {
  const std::string name = receivedFileName(nameBytes);
  if (name.empty()) {
    const std::string_view sent = nameBytes.substr(0, nameBytes.find('\0'));
    logError(link.errors, "cannot create the received file:",
             sent.empty() ? "the terminal sent an empty file name"
                          : "the name \"" + std::string(sent) + "\" has no file name part");
    return nullptr;
  }
  if (name == "." || name == "..") {
    logError(link.errors, "cannot create the received file", name + ": names a directory");
    return nullptr;
  }
  std::string error;
  std::unique_ptr<WritableFile> file = link.files.create(name, error);
  if (!file) logError(link.errors, "cannot create the received file", error);
  return file;
}

}  // namespace paxlnk

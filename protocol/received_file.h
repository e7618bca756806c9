#pragma once

#include <memory>
#include <string_view>

#include "protocol/link.h"

namespace paxlnk {

// Creates (or empties) the received file in the current directory under the name that
// receivedFileName gives for the name bytes of the sizing packet. nullptr when it cannot be
// created, the reason appended to link.errors; names that can only be a directory (".",
// "..") and an empty name are refused the same way.
std::unique_ptr<WritableFile> createReceivedFile(Link& link, std::string_view nameBytes);

}  // namespace paxlnk

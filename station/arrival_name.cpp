/*
 * Cuts the announced bytes down to a plain file name and decides whether that name may be used.
 * The refusal is worked out last, because its text depends on both forms of the name.
 */
#include "station/arrival_name.h"

#include <algorithm>

#include "protocol/received_file.h"

namespace paxlnk {
namespace {

// Taking each byte as unsigned keeps those from 0x80 up from turning negative and passing for c <
// 32.
bool holdsControlByte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 32 || c == 127; });
}

std::string refusalOf(const KeptName& kept) {
  // Tested first, since front() below needs at least one character.
  if (kept.name.empty()) {
    return kept.announced.empty() ? "the terminal sent an empty file name"
                                  : "the name \"" + kept.announced + "\" has no file name part";
  }
  if (kept.name.front() == '.') return kept.name + ": names that begin with a dot are refused";
  if (holdsControlByte(kept.name)) {
    return kept.name + ": names that hold control characters are refused";
  }
  return {};
}

}  // namespace

KeptName keepAnnouncedName(std::string_view nameBytes) {
  KeptName kept;
  kept.announced = std::string(nameBytes.substr(0, nameBytes.find('\0')));
  kept.name = receivedFileName(nameBytes);
  kept.refusal = refusalOf(kept);
  return kept;
}

}  // namespace paxlnk

#pragma once

#include <string>
#include <string_view>

namespace paxlnk {

// The name a terminal announced, as a station keeps it.
struct KeptName {
  std::string announced;  // the name bytes up to the first NUL, as the terminal sent them
  std::string name;       // as RECEIVE keeps it: what follows the last '/', '\' or ':'
  std::string refusal;    // why it cannot name a file; empty when it can
};

// The name bytes of an accepted sizing packet, as RECEIVE keeps them: confined to a plain
// name (no directory, no drive), and refused as RECEIVE refuses them: empty, without a file
// name part ("A:" or "DIR/"), beginning with a dot, or holding a control byte.
//
// RECEIVE's own check (acceptName in protocol/received_file.cpp) cannot be called from here:
// it has internal linkage and goes on to look at an existing file of the name through a
// transfer's Link, which the inbox does not need (its names are never taken over). So the same
// rules, with the same refusal texts, are stated once more here; should the check move into a
// function of its own, this is the place to call it instead.
KeptName keepAnnouncedName(std::string_view nameBytes);

}  // namespace paxlnk

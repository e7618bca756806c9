/*
 * Uses the count of bytes heard as the script position; once the script runs out, it only records.
 */
#include "sim/virtual_link/scripted_terminal.h"

#include "sim/virtual_link/virtual_link.h"

namespace paxlnk::sim {

void ScriptedTerminal::fromComputer(VirtualLink& link, unsigned char byte) {
  const std::size_t index = heard_.size();
  heard_.push_back(static_cast<char>(byte));
  if (index < script_.size()) link.terminalSends(script_[index], link.now() + replyDelay_);
}

}  // namespace paxlnk::sim

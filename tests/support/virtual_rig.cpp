/*
 * Wires the keyboard and an open serial port into the rig before a test uses it, and reads console
 * rows back as strings for the test's checks.
 */
#include "support/virtual_rig.h"

namespace paxlnk::sim {
namespace {

constexpr int kQueueSize = 4096;
constexpr long kSpeed = 19200;

std::string withoutTrailingBlanks(std::string text) {
  // For a text of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

VirtualRig::VirtualRig() {
  line.setKeyboard(&keyboard);
  serial.SWOPENCOM(VirtualLink::kPort, kQueueSize, kQueueSize);
  serial.SWSETUART(VirtualLink::kPort, kSpeed, 0, 8, 1);
}

VirtualRig::~VirtualRig() {
  line.detachTerminal();
}

std::string VirtualRig::status() const {
  return withoutTrailingBlanks(console.rowBytes(12).substr(28, 30));
}

std::string VirtualRig::row(int row) const {
  return withoutTrailingBlanks(console.rowBytes(row));
}

std::string VirtualRig::text(int row, int column, int length) const {
  return console.rowBytes(row).substr(static_cast<std::size_t>(column),
                                      static_cast<std::size_t>(length));
}

}  // namespace paxlnk::sim

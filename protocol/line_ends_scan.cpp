/*
 * Looks at the byte before each LF and stops for good at the first CR LF.
 */
#include "protocol/line_ends_scan.h"

namespace paxlnk {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

bool LineEndsScan::feed(std::string_view block) {
  if (crLfFound_) return false;
  for (std::size_t lf = block.find(kLf); lf != std::string_view::npos;
       lf = block.find(kLf, lf + 1)) {
    // An LF that opens a block is judged by the previous block's last byte: "A\r" then "\nB" is a
    // CR LF.
    if ((lf > 0 ? block[lf - 1] : byteBefore_) == kCr) {
      crLfFound_ = true;
      return false;
    }
    holdsLf_ = true;
  }
  if (!block.empty()) byteBefore_ = block.back();
  return true;
}

LineEnds LineEndsScan::lineEnds() const {
  return holdsLf_ && !crLfFound_ ? LineEnds::LfOnly : LineEnds::CrLf;
}

}  // namespace paxlnk

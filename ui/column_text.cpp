/*
 * Shortens a text to a column's width in bytes, putting a mark where bytes were dropped.
 */
#include "ui/column_text.h"

namespace paxlnk {
namespace {

constexpr char kCutMark = '~';

}  // namespace

std::string cutToWidth(std::string_view text, std::size_t width, Cut cut) {
  if (text.size() <= width) return std::string(text);
  // Must come before the subtraction below, which would wrap around for a width of 0.
  if (width == 0) return {};
  const std::size_t kept = width - 1;  // one byte is the cut mark
  // `ABCDEFGH` at width 6 keeps 5 bytes: `ABCDE~` at the end, or 2 and 3 as `AB~FGH` in the
  // middle.
  const std::size_t head = cut == Cut::AtEnd ? kept : kept / 2;
  const std::size_t tail = kept - head;
  std::string shown(text.substr(0, head));
  shown.push_back(kCutMark);
  shown += text.substr(text.size() - tail);
  return shown;
}

}  // namespace paxlnk

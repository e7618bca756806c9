#pragma once

#include <optional>
#include <string_view>

#include "ui/console.h"

namespace paxlnk {

enum class Direction { Receive, Transmit };

inline constexpr Attribute kFrameColour = 0x1A;   // bright green on blue
inline constexpr Attribute kBannerColour = 0x4E;  // yellow on red
inline constexpr Attribute kTextColour = 0x1E;    // yellow on blue

// The framed status panel on rows 6 to 16, columns 10 to 69.
class TransferScreen {
 public:
  explicit TransferScreen(Console& console) : console_(console) {}

  // Frame, title, footer, port line and, when the port gives one, the speed line; leaves
  // the text colour current. Returns false, with the speed line unwritten, when `speed` is
  // empty (the port is not open).
  bool draw(Direction direction, int port, std::optional<long> speed);

  // The file line at (10, 20) and the record-length line at (10, 45).
  void showFile(std::string_view fileName, double recordLength);

  // The status line: "Status: " and the text cut or blank-padded to exactly 30 bytes.
  void STAT(std::string_view text);
  // The records-to-go line: "Records to go: " and the count in 6 characters.
  void RTG(double count);

 private:
  Console& console_;
};

}  // namespace paxlnk

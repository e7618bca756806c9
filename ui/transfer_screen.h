#pragma once

#include <optional>
#include <string_view>

#include "ui/console.h"

namespace paxlnk {

enum class Direction { Receive, Transmit };

inline constexpr Attribute kFrameColour = 0x1A;   // bright green on blue
inline constexpr Attribute kBannerColour = 0x4E;  // yellow on red
inline constexpr Attribute kTextColour = 0x1E;    // yellow on blue

// The framed status panel (its place and its lines' places: screen_layout.h).
class TransferScreen {
 public:
  explicit TransferScreen(Console& console) : console_(console) {}

  // Frame, title, footer, port line and, when the port gives one, the speed line; leaves
  // the text colour current. Returns false, with the speed line unwritten, when `speed` is
  // empty (the port is not open).
  bool draw(Direction direction, int port, std::optional<long> speed);

  // The file line and the record-length line (the file row's left and right fields).
  void showFile(std::string_view fileName, double recordLength);

  // The status line: "Status: " and the text cut or blank-padded to exactly 30 bytes.
  void STAT(std::string_view text);
  // The records-to-go line: "Records to go: " and the count in 6 characters.
  void RTG(double count);

  // The figures to the right of the records to go (all their cells every time):
  // during the data stage "Left" and the estimated time left ("-:--" while there is no
  // estimate), at its end "Took" and the time it took; then "Retries" and the count in 4
  // characters. For instance "Left    0:42 Retries   3". Drawn in the text colour; the
  // current colour is left as it was.
  void showTimeLeft(std::optional<long> seconds, long retries);
  void showTimeTaken(long seconds, long retries);

 private:
  void showFigures(std::string_view label, std::string_view duration, long retries);

  Console& console_;
};

}  // namespace paxlnk

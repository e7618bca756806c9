#pragma once

#include <algorithm>
#include <cstddef>

#include "ui/console.h"

// Where everything is on the station's dashboard (rows and columns from 0). The dashboard
// fills the terminal, from the 25 x 80 it needs at least: its places follow from the size, here
// and nowhere else; the transfer panel has its own fixed places in screen_layout.h.
//
//   row  0        the frame's top edge: the title, and the station's clock at the right
//   row  1        the column headings
//   rows 2 to R-4 one row per port: 20 ports to a page on 25 rows, one more for each row more
//   row  R-3      the totals, and "Page N of M" at the right when there is more than one page
//   row  R-2      the frame's bottom edge: the keys, or the question whether to stop
//   row  R-1      left blank: the shell's prompt comes back there (at the end, or after Ctrl-Z)
//
// Across, the port's word, the files and the failures keep their widths; of the columns beyond
// 80, half widen the device (a /dev/serial/by-id path is some 60 bytes) and half the state (the
// file's name, a failure's cause), so that texts are cut only when even the wider columns
// cannot hold them.
namespace paxlnk::layout::dashboard {

// The smallest terminal the dashboard is drawn on, and the largest screen it fills (a larger
// terminal shows it in its top left corner): 99 ports on one page, and room to spare across.
inline constexpr int kLeastRows = Console::kRows, kLeastColumns = Console::kColumns;
inline constexpr int kMostRows = 104, kMostColumns = 400;

struct Places {
  int rows = kLeastRows, columns = kLeastColumns;

  int topRow = 0, bottomRow = rows - 2;
  int leftEdge = 0, rightEdge = columns - 1;
  int headingRow = 1;
  int firstPortRow = 2;
  int portsPerPage = bottomRow - 1 - firstPortRow;
  int totalsRow = firstPortRow + portsPerPage;
  int promptRow = bottomRow + 1;

  // The title from column 2 on the top edge; the clock ends two frame cells from the corner.
  int titleColumn = 2;
  int clockEnd = rightEdge - 2;

  // A port's row: its fields, each starting at its column and exactly its width, with one
  // blank between them and one inside each side of the frame.
  int portColumn = 2, portWidth = 5;  // COM99
  int deviceColumn = 8, deviceWidth = 18 + (columns - kLeastColumns) / 2;
  int stateColumn = deviceColumn + deviceWidth + 1;
  int filesWidth = 5, failuresWidth = 5;
  int failuresColumn = rightEdge - failuresWidth;
  int filesColumn = failuresColumn - 1 - filesWidth;
  int stateWidth = filesColumn - 1 - stateColumn;

  // The totals from column 2; the page indicator ends where the failures' column does.
  int totalsColumn = 2;
  int pageEnd = failuresColumn + failuresWidth - 1;

  // The keys on the bottom edge, each in its own stretch of the edge; the question in their
  // place while it is asked.
  int stopKeyColumn = 2;
  int nextPageKeyColumn = 19;
  int previousPageKeyColumn = 42;
  int questionColumn = 2;
};

// Whether the terminal can hold the dashboard at all.
constexpr bool fitsDashboard(int rows, int columns) {
  return rows >= kLeastRows && columns >= kLeastColumns;
}

// The places on a terminal of `rows` x `columns` (held to the least and the most sizes).
constexpr Places placesFor(int rows, int columns) {
  return Places{std::clamp(rows, kLeastRows, kMostRows),
                std::clamp(columns, kLeastColumns, kMostColumns)};
}

// The pages that `ports` rows take (one page when there are none).
constexpr int pageCountFor(std::size_t ports, const Places& places) {
  const auto perPage = static_cast<std::size_t>(places.portsPerPage);
  return ports == 0 ? 1 : static_cast<int>((ports + perPage - 1) / perPage);
}

namespace checked {
constexpr bool laidOut(const Places& p) {
  return p.portColumn + p.portWidth < p.deviceColumn &&
         p.deviceColumn + p.deviceWidth < p.stateColumn &&
         p.stateColumn + p.stateWidth < p.filesColumn &&
         p.filesColumn + p.filesWidth < p.failuresColumn &&
         p.failuresColumn + p.failuresWidth == p.rightEdge && p.totalsRow < p.bottomRow &&
         p.promptRow == p.rows - 1;
}
static_assert(laidOut(placesFor(25, 80)) && laidOut(placesFor(40, 120)) &&
              laidOut(placesFor(60, 200)) && laidOut(placesFor(kMostRows, kMostColumns)));
// The 80 x 25 dashboard as it has always been.
static_assert(placesFor(25, 80).portsPerPage == 20 && placesFor(25, 80).stateColumn == 27 &&
              placesFor(25, 80).stateWidth == 40 && placesFor(25, 80).filesColumn == 68 &&
              placesFor(25, 80).failuresColumn == 74 && placesFor(25, 80).totalsRow == 22);
static_assert(pageCountFor(99, placesFor(kMostRows, 80)) == 1, "every port on one page");
}  // namespace checked

}  // namespace paxlnk::layout::dashboard

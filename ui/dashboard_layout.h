#pragma once

#include <cstddef>

#include "ui/console.h"

// Where everything is on the station's dashboard (rows and columns from 0, on the 25 x 80
// screen). A row or a column of the dashboard moves here and nowhere else; the transfer panel
// has its own places in screen_layout.h.
//
//   row  0   the frame's top edge: the title, and the station's clock at the right
//   row  1   the column headings
//   rows 2-21  one row per port, 20 ports to a page
//   row 22   the totals, and "Page N of M" at the right when there is more than one page
//   row 23   the frame's bottom edge: the keys, or the question whether to stop
//   row 24   left blank: the shell's prompt comes back there (at the end, or after Ctrl-Z)
namespace paxlnk::layout::dashboard {

inline constexpr int kTopRow = 0, kBottomRow = 23;
inline constexpr int kLeftEdge = 0, kRightEdge = Console::kColumns - 1;
inline constexpr int kHeadingRow = 1;
inline constexpr int kFirstPortRow = 2;
inline constexpr int kPortsPerPage = 20;
inline constexpr int kTotalsRow = kFirstPortRow + kPortsPerPage;
inline constexpr int kPromptRow = kBottomRow + 1;

// The title from column 2 on the top edge; the clock ends at column 77, two frame cells from
// the corner.
inline constexpr int kTitleColumn = 2;
inline constexpr int kClockEnd = kRightEdge - 2;

// A port's row: its fields, each starting at its column and exactly its width, with one blank
// between them and one inside each side of the frame.
inline constexpr int kPortColumn = 2, kPortWidth = 5;  // COM99
inline constexpr int kDeviceColumn = 8, kDeviceWidth = 18;
inline constexpr int kStateColumn = 27, kStateWidth = 40;
inline constexpr int kFilesColumn = 68, kFilesWidth = 5;
inline constexpr int kFailuresColumn = 74, kFailuresWidth = 5;

// The totals from column 2; the page indicator ends where the failures' column does.
inline constexpr int kTotalsColumn = 2;
inline constexpr int kPageEnd = kFailuresColumn + kFailuresWidth - 1;

// The keys on the bottom edge, each in its own stretch of the edge; the question in their
// place while it is asked.
inline constexpr int kStopKeyColumn = 2;
inline constexpr int kNextPageKeyColumn = 19;
inline constexpr int kPreviousPageKeyColumn = 42;
inline constexpr int kQuestionColumn = 2;

static_assert(kPortColumn + kPortWidth < kDeviceColumn);
static_assert(kDeviceColumn + kDeviceWidth < kStateColumn);
static_assert(kStateColumn + kStateWidth < kFilesColumn);
static_assert(kFilesColumn + kFilesWidth < kFailuresColumn);
static_assert(kFailuresColumn + kFailuresWidth == kRightEdge, "one blank inside the frame");
static_assert(kTotalsRow < kBottomRow && kPromptRow < Console::kRows);
static_assert(kPortsPerPage >= 16, "at least 16 ports in view on an 80 x 25 terminal");

// The pages that `ports` rows take (one page when there are none).
constexpr int pageCountFor(std::size_t ports) {
  const std::size_t perPage = kPortsPerPage;
  return ports == 0 ? 1 : static_cast<int>((ports + perPage - 1) / perPage);
}

}  // namespace paxlnk::layout::dashboard

#pragma once

// Where everything is on the 25-row, 80-column screen (rows and columns from 0). A row or a
// column moves here and nowhere else: the transfer screen, the progress bar, the stages that
// arm the bar and the run that leaves the cursor all take their places from this file. The
// station's dashboard is a screen of its own, with its places in dashboard_layout.h.
namespace paxlnk::layout {

// The framed transfer panel.
inline constexpr int kPanelTop = 6, kPanelLeft = 10, kPanelBottom = 16, kPanelRight = 69;
// The title on the top edge, the footer on the bottom edge (each direction has its own, and
// they are not the same length).
inline constexpr int kTitleColumn = 12;
inline constexpr int kReceiveFooterColumn = 26, kTransmitFooterColumn = 25;
// The panel's lines, each with a left field and, on some, a right one.
inline constexpr int kPortRow = 8, kFileRow = 10, kStatusRow = 12, kRecordsRow = 14;
inline constexpr int kLeftFieldColumn = 20, kRightFieldColumn = 45;
// The live figures to the right of the records to go: columns 45 to 68 of its row.
inline constexpr int kFiguresColumn = kRightFieldColumn;
inline constexpr int kFiguresWidth = 24;

// The progress panel below the transfer panel during the data stage: the bar's row, with the
// scale on the row above, the frame from two rows above to the row below. RECEIVE's sits one
// row lower than TRANSMIT's.
inline constexpr int kReceiveProgressRow = 21;
inline constexpr int kTransmitProgressRow = 20;
inline constexpr int kProgressLeft = 13, kProgressRight = 66;
inline constexpr int kProgressScaleColumn = 14;
inline constexpr int kProgressFirstCell = 15;

// The row below the transfer panel where the cursor is left for the shell's prompt (the
// progress panel is gone by then).
inline constexpr int kPromptRow = 22;

static_assert(kPanelBottom < kTransmitProgressRow - 2 && kPanelBottom < kPromptRow,
              "the progress panel and the prompt are below the transfer panel");
static_assert(kFiguresColumn + kFiguresWidth == kPanelRight, "the figures end at the frame");

}  // namespace paxlnk::layout

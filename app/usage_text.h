#pragma once

#include "ui/console.h"

namespace paxlnk {

// Eighteen line writes from the cleared screen's top-left corner: "Usage:" on row 2, the
// receive example on row 4, "or" on row 6, the transmit example on row 8, "or" on row 10,
// the station example (ports, a speed after a colon where it is not 19200) on row 12, "or" on
// row 14 and the listing of the ports on row 16; the output position is left at the start of
// row 18.
void writeUsageText(Console& console);

}  // namespace paxlnk

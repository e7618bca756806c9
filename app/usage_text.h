#pragma once

#include "ui/console.h"

namespace paxlnk {

// Ten line writes from the cleared screen's top-left corner: "Usage:" on row 2, the receive
// example on row 4, "or" on row 6 and the transmit example on row 8; the output position is
// left at the start of row 10.
void writeUsageText(Console& console);

}  // namespace paxlnk

/*
 * Writes the usage text from a fixed table, one writeLine per entry; the empty entries are blank
 * rows, so adding or dropping one shifts every row below.
 */
#include "app/usage_text.h"

#include <string_view>

namespace paxlnk {

void writeUsageText(Console& console) {
  constexpr std::string_view kLines[] = {
      "", "Usage:", "", "PAXLNK RECEIVE 1 19200",
      "", "or",     "", "PAXLNK TRANSMIT 1 19200 FILENAME LINELEN RECORDCOUNT",
      "", "or",     "", "PAXLNK STATION 1 2 3:9600 ...",
      "", "or",     "", "PAXLNK PORTS",
      "", "or",     "", "PAXLNK SITE [SEND FILE | ARRIVALS DATE | GET ID]",
      "", ""};
  for (std::string_view line : kLines) console.writeLine(line);
}

}  // namespace paxlnk

#include "app/usage_text.h"

#include <string_view>

namespace paxlnk {

void writeUsageText(Console& console) {
  constexpr std::string_view kLines[] = {
      "", "Usage:", "", "PAXLNK RECEIVE 1 19200",
      "", "or",     "", "PAXLNK TRANSMIT 1 19200 FILENAME LINELEN RECORDCOUNT",
      "", ""};
  for (std::string_view line : kLines) console.writeLine(line);
}

}  // namespace paxlnk

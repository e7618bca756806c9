#include "ui/plain_text_dump.h"

#include "ui/cp437.h"
#include "ui/descriptor_output.h"

namespace paxlnk {

std::string screenText(const Console& console) {
  std::string text;
  for (int row = 0; row < console.rows(); ++row) {
    std::string line;
    for (int column = 0; column < console.columns(); ++column) {
      line += cp437Glyph(console.cell(row, column).ch);
    }
    line.erase(line.find_last_not_of(' ') + 1);  // npos + 1 is 0: a blank row becomes empty
    text += line;
    text += '\n';
  }
  return text;
}

void PlainTextDump::finish(const Console& console) {
  if (finished_) return;
  // Set before the write, so a later call prints nothing more even when this write failed.
  finished_ = true;
  failure_ = writeAll(fd_, screenText(console));
}

}  // namespace paxlnk

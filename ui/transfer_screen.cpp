/*
 * Paints the transfer panel into the screen model, at rows and columns taken from the layout
 * constants. draw() comes first, since its box blanks the panel's interior; the other methods then
 * overwrite their own fields in place. The file, status and record lines use whatever colour is
 * current, which draw() leaves as the text colour, while the figures set that colour themselves
 * and put the old one back.
 */
#include "ui/transfer_screen.h"

#include <algorithm>
#include <string>

#include "base/number_text.h"
#include "ui/duration_text.h"
#include "ui/screen_layout.h"

namespace paxlnk {
namespace {

using namespace layout;

// ╒═╕│╛═╘│ and a blank interior, in code page 437.
constexpr std::string_view kScreenFrame = "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3 ";

constexpr std::string_view kTitle = " PAXLNK ** Field Data Collector Record Exchange Utility ";
constexpr std::string_view kReceiveFooter = " Receive Records from Terminal ";
constexpr std::string_view kTransmitFooter = " Transmit File to the Terminal ";
static_assert(kTitle.size() == 56);
static_assert(kReceiveFooter.size() == 31 && kTransmitFooter.size() == 31);

constexpr std::size_t kStatusWidth = 30;
constexpr int kPortWidth = 1;
constexpr int kCountWidth = 6;
constexpr std::size_t kDurationWidth = 7;
constexpr int kRetriesWidth = 4;
// 5 + 7 + 8 + 4 = 24 cells: a change to one part must be matched in the layout, or the build
// stops.
static_assert(sizeof "Left " - 1 + kDurationWidth + sizeof " Retries" - 1 + kRetriesWidth ==
              kFiguresWidth);

}  // namespace

bool TransferScreen::draw(Direction direction, int port, std::optional<long> speed) {
  console_.setColour(kFrameColour);
  console_.box(kPanelTop, kPanelLeft, kPanelBottom, kPanelRight, kScreenFrame);
  console_.setColour(kBannerColour);
  // Title and footer lie on the box's own border rows, so they are written after it; the other way
  // round the border would cover them.
  console_.writeAt(kPanelTop, kTitleColumn, kTitle);
  if (direction == Direction::Receive) {
    console_.writeAt(kPanelBottom, kReceiveFooterColumn, kReceiveFooter);
  } else {
    console_.writeAt(kPanelBottom, kTransmitFooterColumn, kTransmitFooter);
  }
  console_.setColour(kTextColour);
  console_.writeAt(kPortRow, kLeftFieldColumn, "Comm Port: COM");
  // Ports count from 0 here and from 1 on the screen: port 0 shows as COM1.
  console_.write(fixedWidth(static_cast<double>(port) + 1, kPortWidth));
  if (!speed.has_value()) return false;
  console_.writeAt(kPortRow, kRightFieldColumn, "Port Speed: ");
  console_.write(std::to_string(*speed));
  return true;
}

void TransferScreen::showFile(std::string_view fileName, double recordLength) {
  console_.writeAt(kFileRow, kLeftFieldColumn, "File: ");
  console_.write(fileName);
  console_.writeAt(kFileRow, kRightFieldColumn, "Record Length: ");
  console_.write(plainDecimal(recordLength));
}

void TransferScreen::STAT(std::string_view text) {
  // substr cuts and resize pads: a 4-byte text gets 26 blanks, which wipe what a longer status
  // left.
  std::string field(text.substr(0, std::min(text.size(), kStatusWidth)));
  field.resize(kStatusWidth, ' ');
  console_.writeAt(kStatusRow, kLeftFieldColumn, "Status: ");
  console_.write(field);
}

void TransferScreen::RTG(double count) {
  console_.writeAt(kRecordsRow, kLeftFieldColumn, "Records to go: ");
  console_.write(fixedWidth(count, kCountWidth));
}

void TransferScreen::showTimeLeft(std::optional<long> seconds, long retries) {
  showFigures("Left ", seconds.has_value() ? durationText(*seconds) : "-:--", retries);
}

void TransferScreen::showTimeTaken(long seconds, long retries) {
  showFigures("Took ", durationText(seconds), retries);
}

void TransferScreen::showFigures(std::string_view label, std::string_view duration, long retries) {
  std::string text(label);
  // Right-aligns the duration in 7 cells: "-:--" gets three blanks before it. The min keeps the
  // unsigned subtraction from wrapping when a duration is longer; that one goes in whole and
  // pushes the rest right.
  text.append(kDurationWidth - std::min(duration.size(), kDurationWidth), ' ');
  text += duration;
  text += " Retries";
  text += fixedWidth(static_cast<double>(retries), kRetriesWidth);
  // Always in the text colour, whatever was drawn last; the colour current before is kept.
  const Attribute remembered = console_.colour();
  console_.setColour(kTextColour);
  console_.writeAt(kRecordsRow, kFiguresColumn, text);
  console_.setColour(remembered);
}

}  // namespace paxlnk

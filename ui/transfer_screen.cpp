#include "ui/transfer_screen.h"

#include <algorithm>
#include <string>

#include "ui/duration_text.h"
#include "ui/number_text.h"

namespace paxlnk {
namespace {

constexpr int kTop = 6, kLeft = 10, kBottom = 16, kRight = 69;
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
constexpr int kFiguresColumn = 45;
constexpr std::size_t kDurationWidth = 7;
constexpr int kRetriesWidth = 4;

}  // namespace

bool TransferScreen::draw(Direction direction, int port, std::optional<long> speed) {
  console_.setColour(kFrameColour);
  console_.box(kTop, kLeft, kBottom, kRight, kScreenFrame);
  console_.setColour(kBannerColour);
  console_.writeAt(6, 12, kTitle);
  if (direction == Direction::Receive) {
    console_.writeAt(16, 26, kReceiveFooter);
  } else {
    console_.writeAt(16, 25, kTransmitFooter);
  }
  console_.setColour(kTextColour);
  console_.writeAt(8, 20, "Comm Port: COM");
  console_.write(fixedWidth(static_cast<double>(port) + 1, kPortWidth));
  if (!speed.has_value()) return false;
  console_.writeAt(8, 45, "Port Speed: ");
  console_.write(std::to_string(*speed));
  return true;
}

void TransferScreen::showFile(std::string_view fileName, double recordLength) {
  console_.writeAt(10, 20, "File: ");
  console_.write(fileName);
  console_.writeAt(10, 45, "Record Length: ");
  console_.write(plainDecimal(recordLength));
}

void TransferScreen::STAT(std::string_view text) {
  std::string field(text.substr(0, std::min(text.size(), kStatusWidth)));
  field.resize(kStatusWidth, ' ');
  console_.writeAt(12, 20, "Status: ");
  console_.write(field);
  if (listener_ != nullptr) listener_->status(text);
}

void TransferScreen::RTG(double count) {
  console_.writeAt(14, 20, "Records to go: ");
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
  text.append(kDurationWidth - std::min(duration.size(), kDurationWidth), ' ');
  text += duration;
  text += " Retries";
  text += fixedWidth(static_cast<double>(retries), kRetriesWidth);
  // Always in the text colour, whatever was drawn last; the colour current before is kept.
  const Attribute remembered = console_.colour();
  console_.setColour(kTextColour);
  console_.writeAt(14, kFiguresColumn, text);
  console_.setColour(remembered);
}

}  // namespace paxlnk

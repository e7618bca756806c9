// The transfer screen's frame, texts and colours, cell by cell.
#include "ui/transfer_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace paxlnk {
namespace {

// 56 characters with the blanks at both ends, which fill columns 12 to 67 of the frame's top line.
constexpr std::string_view kTitle = " PAXLNK ** Field Data Collector Record Exchange Utility ";

// Each test gets its own console with a screen drawing into it. The console must be declared
// before the screen, since members are built in that order and the screen is constructed from it.
class TransferScreenTest : public ::testing::Test {
 protected:
  // The bytes of `row` from `column`, `count` of them.
  std::string text(int row, int column, int count) const {
    // rowBytes gives 80 bytes, so a count that reaches past column 79 yields a shorter string and
    // the comparison fails.
    return console.rowBytes(row).substr(column, count);
  }
  // Both `first` and `last` are included; a failure names the row and column.
  void expectColour(int row, int first, int last, Attribute attr) const {
    for (int column = first; column <= last; ++column) {
      EXPECT_EQ(console.cell(row, column).attr, attr) << row << "," << column;
    }
  }

  Console console;
  TransferScreen screen{console};
};

TEST_F(TransferScreenTest, FrameTitleAndInteriorOfTheReceiveScreen) {
  ASSERT_TRUE(screen.draw(Direction::Receive, 0, 19200));

  // The corner bytes join double horizontal lines (0xCD) to single sides (0xB3) in code page 437.
  // Attribute 0x1A is background 1, blue, with foreground 10, bright green.
  EXPECT_EQ(console.cell(6, 10), (Cell{0xD5, 0x1A}));
  EXPECT_EQ(console.cell(6, 69), (Cell{0xB8, 0x1A}));
  EXPECT_EQ(console.cell(16, 10), (Cell{0xD4, 0x1A}));
  EXPECT_EQ(console.cell(16, 69), (Cell{0xBE, 0x1A}));
  for (int row = 7; row <= 15; ++row) {
    EXPECT_EQ(console.cell(row, 10), (Cell{0xB3, 0x1A})) << row;
    EXPECT_EQ(console.cell(row, 69), (Cell{0xB3, 0x1A})) << row;
  }
  // The title covers columns 12 to 67; two frame cells stay on each side of it.
  EXPECT_EQ(text(6, 12, 56), kTitle);
  // 0x4E is background 4, red, with foreground 14, bright yellow.
  expectColour(6, 12, 67, 0x4E);
  EXPECT_EQ(console.cell(6, 11), (Cell{0xCD, 0x1A}));
  EXPECT_EQ(console.cell(6, 68), (Cell{0xCD, 0x1A}));
  // The interior is blue where no text lies.
  for (Cell blank : {console.cell(7, 11), console.cell(9, 30), console.cell(15, 68)}) {
    EXPECT_EQ(blank, (Cell{' ', 0x1A}));
  }
  // Nothing outside the frame.
  EXPECT_EQ(console.cell(5, 10), Cell{});
  EXPECT_EQ(console.cell(17, 69), Cell{});
  EXPECT_EQ(console.cell(10, 70), Cell{});
  // Drawing ends with the text colour set, whatever colours the frame and title used.
  EXPECT_EQ(console.colour(), kTextColour);
}

TEST_F(TransferScreenTest, FootersAre31CharactersWithBlankEndsOnTheBottomLine) {
  const struct {
    Direction direction;
    // The footer's first column: 31 characters cover columns 26 to 56 on the receive screen and 25
    // to 55 on the transmit screen.
    int start;
  } screens[] = {{Direction::Receive, 26}, {Direction::Transmit, 25}};
  std::string footers[2];
  for (int i = 0; i < 2; ++i) {
    // A new console for each direction, so the second footer is not drawn over the first, which
    // starts one column further right.
    Console fresh;
    TransferScreen(fresh).draw(screens[i].direction, 0, 9600);
    const int start = screens[i].start;
    footers[i] = fresh.rowBytes(16).substr(start, 31);
    EXPECT_EQ(footers[i].front(), ' ');
    EXPECT_EQ(footers[i].back(), ' ');
    EXPECT_NE(footers[i].find_first_not_of(' '), std::string::npos);
    for (int column = start; column < start + 31; ++column) {
      EXPECT_EQ(fresh.cell(16, column).attr, 0x4E) << column;
    }
    // The cells just outside the footer still show the frame's bottom line, so the footer is
    // neither wider nor shifted.
    EXPECT_EQ(fresh.cell(16, start - 1), (Cell{0xCD, 0x1A}));
    EXPECT_EQ(fresh.cell(16, start + 31), (Cell{0xCD, 0x1A}));
  }
  EXPECT_NE(footers[0], footers[1]);
}

TEST_F(TransferScreenTest, PortAndSpeedLines) {
  ASSERT_TRUE(screen.draw(Direction::Transmit, 0, 19200));
  // The port is counted from zero, so 0 is shown as COM1. The text's 15 characters end at column
  // 34.
  EXPECT_EQ(text(8, 20, 15), "Comm Port: COM1");
  expectColour(8, 20, 34, 0x1E);
  EXPECT_EQ(text(8, 45, 17), "Port Speed: 19200");
  expectColour(8, 45, 61, 0x1E);
  // The speed text ends at column 61; the next cell keeps the interior's colour.
  EXPECT_EQ(console.cell(8, 62), (Cell{' ', 0x1A}));
}

TEST_F(TransferScreenTest, PortNumberThatDoesNotFitInOneCharacterShowsAnAsterisk) {
  const struct {
    int port;  // zero-based
    char shown;
  } cases[] = {{0, '1'}, {8, '9'}, {9, '*'}, {99, '*'}, {-6, '*'}, {-1, '0'}};
  for (const auto& c : cases) {
    Console fresh;
    TransferScreen(fresh).draw(Direction::Receive, c.port, 19200);
    // The 14 characters of the label, the one for the number and a blank after it, so a second
    // digit would be noticed.
    EXPECT_EQ(fresh.rowBytes(8).substr(20, 16), std::string("Comm Port: COM") + c.shown + ' ')
        << c.port;
  }
}

TEST_F(TransferScreenTest, WithoutASpeedTheDrawingStopsBeforeTheSpeedLine) {
  // An empty speed makes draw return false, yet the title, the frame and the port line are already
  // there and the text colour is set. Only the speed's place, columns 45 to 68, stays blank.
  EXPECT_FALSE(screen.draw(Direction::Receive, -1, std::nullopt));
  EXPECT_EQ(text(8, 20, 15), "Comm Port: COM0");
  EXPECT_EQ(text(8, 45, 24), std::string(24, ' '));
  EXPECT_EQ(text(6, 12, 56), kTitle);
  EXPECT_EQ(console.colour(), kTextColour);
}

TEST_F(TransferScreenTest, StatusLineIsAlwaysExactly30CharactersOfText) {
  screen.draw(Direction::Receive, 0, 19200);
  screen.STAT("A status text that is longer than thirty bytes");
  // The label takes 8 characters from column 20 and the text 30 more, up to column 57. The 39th
  // character read here is the untouched blank at column 58.
  EXPECT_EQ(text(12, 20, 39), "Status: A status text that is longer t ");
  screen.STAT("Handshake");
  // `Handshake` has 9 characters, so 21 blanks follow; this padding is what wipes out a longer
  // text shown before.
  EXPECT_EQ(text(12, 20, 38), "Status: Handshake" + std::string(21, ' '));
  expectColour(12, 20, 57, 0x1E);
  EXPECT_EQ(console.cell(12, 58), (Cell{' ', 0x1A}));  // the longer text left nothing behind
  // The explicit length keeps the bytes after the NUL, which a plain literal would lose. The NUL
  // is the fourth byte of the text, at column 20 + 8 + 3 = 31.
  screen.STAT(std::string("NUL\0byte", 8));
  EXPECT_EQ(console.cell(12, 31).ch, 0);
}

TEST_F(TransferScreenTest, RecordsToGoInSixCharacters) {
  screen.draw(Direction::Receive, 0, 19200);
  const struct {
    double count;
    // Right-aligned in six places: 123456 just fits, 1000000 and -100000 need seven and turn into
    // asterisks, and 41.5 is rounded to 42.
    const char* shown;
  } cases[] = {{0, "     0"},       {5, "     5"},       {-2, "    -2"},  {123456, "123456"},
               {1000000, "******"}, {-100000, "******"}, {41.5, "    42"}};
  for (const auto& c : cases) {
    screen.RTG(c.count);
    // 15 characters of label, six of number and one blank at column 41, which shows that the field
    // does not grow.
    EXPECT_EQ(text(14, 20, 22), std::string("Records to go: ") + c.shown + ' ') << c.count;
  }
  expectColour(14, 20, 40, 0x1E);
}

TEST_F(TransferScreenTest, FileLineKeepsNulBytesAsEmptyCells) {
  screen.draw(Direction::Receive, 0, 19200);
  // A name of 8 characters and 4 NUL bytes. With the 6 characters of the label it fills 18 cells,
  // columns 20 to 37, all in the text colour.
  screen.showFile(std::string("DATA.TXT\0\0\0\0", 12), -1);
  EXPECT_EQ(text(10, 20, 18), std::string("File: DATA.TXT\0\0\0\0", 18));
  expectColour(10, 20, 37, 0x1E);
  EXPECT_EQ(text(10, 45, 17), "Record Length: -1");
}

TEST_F(TransferScreenTest, LongTransmitNameIsCoveredByTheRecordLengthLineAndCutAtColumn79) {
  screen.draw(Direction::Transmit, 0, 19200);
  std::string name;
  for (int i = 0; i < 60; ++i) name += static_cast<char>('A' + i % 26);
  screen.showFile(name, 80.5);
  // The name starts at column 26, so 19 of its characters are seen before the record length covers
  // it from column 45.
  EXPECT_EQ(text(10, 20, 25), "File: " + name.substr(0, 19));
  // These 19 characters end at column 63. The name goes on at column 64 with its character 38, and
  // character 53 is the last one, at column 79.
  EXPECT_EQ(text(10, 45, 19), "Record Length: 80.5");
  // The rest of the name, from column 64, over the frame's side at 69, up to column 79.
  EXPECT_EQ(text(10, 64, 16), name.substr(38, 16));
  EXPECT_EQ(console.cell(10, 69).attr, 0x1E);
  EXPECT_EQ(console.cell(11, 0), Cell{});  // no wrap into the next row
}

TEST_F(TransferScreenTest, FiguresTakeColumns45To68OfRow14AndNothingElse) {
  screen.draw(Direction::Receive, 0, 19200);
  screen.RTG(123456);
  // A full copy, taken after the records to go were drawn, to compare every cell outside the
  // figures with.
  const Console before = console;
  const struct {
    bool taken;
    std::optional<long> seconds;
    long retries;
    // 24 characters each. An unknown time shows `-:--`, 4000 seconds are 1:06:40, and 180000
    // seconds appear as whole hours, 50h. Retries have four places: 9999 fills them, 10000 becomes
    // asterisks.
    const char* shown;
  } figures[] = {{false, std::nullopt, 0, "Left    -:-- Retries   0"},
                 {false, 42, 3, "Left    0:42 Retries   3"},
                 {false, 4000, 9999, "Left 1:06:40 Retries9999"},
                 {false, 0, 10000, "Left    0:00 Retries****"},
                 {true, 36000 * 5, 12, "Took     50h Retries  12"},
                 {true, 65, 0, "Took    1:05 Retries   0"}};
  for (const auto& f : figures) {
    // A colour other than the text colour shows two things: the figures choose their own colour,
    // and they put the caller's back afterwards.
    console.setColour(kBannerColour);  // whatever was drawn last
    if (f.taken) {
      // Dereferenced without a check, so a row of the table marked as taken must have its seconds
      // set.
      screen.showTimeTaken(*f.seconds, f.retries);
    } else {
      screen.showTimeLeft(f.seconds, f.retries);
    }
    EXPECT_EQ(text(14, 45, 24), f.shown);
    expectColour(14, 45, 68, kTextColour);
    EXPECT_EQ(console.colour(), kBannerColour);
  }
  // Every other cell as it was: the records to go, the frame's side at column 69.
  for (int row = 0; row < Console::kRows; ++row) {
    for (int column = 0; column < Console::kColumns; ++column) {
      if (row == 14 && column >= 45 && column <= 68) continue;
      EXPECT_EQ(console.cell(row, column), before.cell(row, column)) << row << "," << column;
    }
  }
}

}  // namespace
}  // namespace paxlnk

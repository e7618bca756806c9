// The station's dashboard in the screen model: its rows, pages, cuts, totals and question.
#include "ui/dashboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/dashboard_layout.h"

namespace paxlnk {
namespace {

// The places on the 80 x 25 terminal the dashboard needs at least.
constexpr layout::dashboard::Places place = layout::dashboard::placesFor(25, 80);

constexpr LocalTime kClock{2026, 12, 25, 19, 45, 1};

// Ports count from 1 and devices from 0, so COM1 is on /dev/ttyUSB0.
PortView waitingPort(int number) {
  return {"COM" + std::to_string(number), "/dev/ttyUSB" + std::to_string(number - 1),
          port_state::Waiting{}};
}

// `text` blank-padded to `width`.
std::string padded(std::string text, int width) {
  // resize() also cuts, so a text longer than the width would lose its end without notice.
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

std::vector<PortView> waitingPorts(int count) {
  std::vector<PortView> ports;
  for (int number = 1; number <= count; ++number) ports.push_back(waitingPort(number));
  return ports;
}

class DashboardTest : public ::testing::Test {
 protected:
  // Draws `ports` after the keys were pressed in order.
  void draw(std::vector<PortView> ports, const std::vector<int>& pressed = {}) {
    view.ports = std::move(ports);
    keys = DashboardKeys(layout::dashboard::pageCountFor(view.ports.size(), place));
    for (int key : pressed) keys.press(key);
    drawDashboard(console, view, keys);
  }

  std::string text(int row, int column, int width) const {
    return console.rowBytes(row).substr(static_cast<std::size_t>(column),
                                        static_cast<std::size_t>(width));
  }
  // The fields of the port row `row` (from the first port row), as drawn.
  std::string portField(int row) const {
    return text(place.firstPortRow + row, place.portColumn, place.portWidth);
  }
  std::string deviceField(int row) const {
    return text(place.firstPortRow + row, place.deviceColumn, place.deviceWidth);
  }
  std::string stateField(int row) const {
    return text(place.firstPortRow + row, place.stateColumn, place.stateWidth);
  }
  // The interior of a row, between the frame's sides.
  std::string interior(int row) const { return text(row, 1, Console::kColumns - 2); }
  std::string totals() const { return text(place.totalsRow, 1, Console::kColumns - 2); }
  std::string bottomEdge() const { return console.rowBytes(place.bottomRow); }

  StationView view{kClock, {}};
  DashboardKeys keys{1};
  Console console;
};

const std::string kBlankInterior(Console::kColumns - 2, ' ');

TEST_F(DashboardTest, OnePortUnderTheTitleAndClockAboveTheTotalsAndTheStopKey) {
  draw({{"COM3", "/dev/ttyUSB2", port_state::Waiting{}, 4, 1}});

  // The frame of the panel, round the whole screen but its last row.
  EXPECT_EQ(console.cell(0, 0), (Cell{0xD5, 0x1A}));
  EXPECT_EQ(console.cell(0, 79), (Cell{0xB8, 0x1A}));
  EXPECT_EQ(console.cell(23, 0), (Cell{0xD4, 0x1A}));
  EXPECT_EQ(console.cell(23, 79), (Cell{0xBE, 0x1A}));
  EXPECT_EQ(console.cell(12, 0), (Cell{0xB3, 0x1A}));
  EXPECT_EQ(console.cell(12, 79), (Cell{0xB3, 0x1A}));
  EXPECT_EQ(console.rowBytes(place.promptRow), std::string(80, ' '));
  EXPECT_EQ(console.cell(place.promptRow, 0).attr, 0x07);
  EXPECT_FALSE(console.cursorVisible());

  EXPECT_EQ(console.rowBytes(0).substr(2, 40), " PAXLNK ** Field Data Collector Station ");
  EXPECT_EQ(console.rowBytes(0).substr(57, 21), " 2026-12-25 19:45:01 ");
  EXPECT_EQ(console.cell(0, 2).attr, 0x4E);
  EXPECT_EQ(console.cell(0, 77).attr, 0x4E);
  EXPECT_EQ(console.cell(0, 78), (Cell{0xCD, 0x1A}));
  EXPECT_EQ(interior(1),
            " Port  Device             State                                    Files Fails");

  EXPECT_EQ(interior(2),
            " COM3  /dev/ttyUSB2       waiting                                      4     1");
  EXPECT_EQ(console.cell(2, 2).attr, 0x1E);   // the port in the text colour
  EXPECT_EQ(console.cell(2, 27).attr, 0x13);  // a waiting state in cyan
  for (int row = 3; row < place.totalsRow; ++row) EXPECT_EQ(interior(row), kBlankInterior) << row;

  EXPECT_EQ(totals(), padded(" Today: 4 files, 1 failure   Ports: 0 busy, 1 waiting, 0 gone", 78));
  EXPECT_EQ(text(23, 1, 18), "\xCD q or Esc: stop \xCD");
  EXPECT_EQ(bottomEdge().find("page"), std::string::npos) << "one page: no paging keys";
  EXPECT_EQ(text(23, 18, 61), std::string(61, '\xCD'));
}

TEST_F(DashboardTest, SixteenPortsAreAllInViewOnOnePage) {
  draw(waitingPorts(16));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(portField(i), padded("COM" + std::to_string(i + 1), place.portWidth));
    EXPECT_EQ(deviceField(i), padded("/dev/ttyUSB" + std::to_string(i), place.deviceWidth));
  }
  for (int row = place.firstPortRow + 16; row < place.totalsRow; ++row) {
    EXPECT_EQ(interior(row), kBlankInterior) << row;
  }
  EXPECT_EQ(totals().find("Page"), std::string::npos);
  EXPECT_NE(totals().find("Ports: 0 busy, 16 waiting, 0 gone"), std::string::npos);
}

TEST_F(DashboardTest, FortyPortsTakeTwoPagesAndThePageKeysMoveBetweenThem) {
  std::vector<PortView> ports = waitingPorts(40);
  ports[39].state = port_state::Gone{};
  draw(ports);
  EXPECT_EQ(keys.pageCount(), 2);
  EXPECT_EQ(portField(0), "COM1 ");
  EXPECT_EQ(portField(19), "COM20");
  EXPECT_EQ(text(place.totalsRow, 67, 12), " Page 1 of 2");
  EXPECT_EQ(text(23, 19, 22), " n or Down: next page ");
  EXPECT_EQ(text(23, 42, 24), " p or Up: previous page ");
  // The totals count every port, not the page's.
  EXPECT_NE(totals().find("Ports: 0 busy, 39 waiting, 1 gone"), std::string::npos);

  draw(ports, {'n'});
  EXPECT_EQ(portField(0), "COM21");
  EXPECT_EQ(portField(19), "COM40");
  EXPECT_EQ(stateField(19).substr(0, 28), "gone: waiting for the device");
  EXPECT_EQ(text(place.totalsRow, 68, 11), "Page 2 of 2");

  draw(ports, {'n', 'p'});
  EXPECT_EQ(portField(0), "COM1 ");
}

TEST_F(DashboardTest, AShortLastPageLeavesNothingOfTheOneBefore) {
  const std::vector<PortView> ports = waitingPorts(45);
  draw(ports, {'n'});
  ASSERT_EQ(portField(19), "COM40");
  // The same console, one page on: five ports, then blank rows.
  keys.press('n');
  drawDashboard(console, view, keys);
  EXPECT_EQ(text(place.totalsRow, 68, 11), "Page 3 of 3");
  EXPECT_EQ(portField(0), "COM41");
  EXPECT_EQ(portField(4), "COM45");
  for (int row = place.firstPortRow + 5; row < place.totalsRow; ++row) {
    EXPECT_EQ(interior(row), kBlankInterior) << row;
  }
}

TEST_F(DashboardTest, EachStateHasItsWordsAndItsColour) {
  const struct {
    PortState state;
    const char* field;  // exactly the state column's 40 characters
    Attribute colour;
  } cases[] = {
      {port_state::Waiting{}, "waiting                                 ", 0x13},
      {port_state::Receiving{"DATA.TXT", 42, 83}, "receiving DATA.TXT        42%  1:23 left", 0x1B},
      {port_state::Receiving{"DATA.TXT", 150, std::nullopt},
       "receiving DATA.TXT       100%  -:-- left", 0x1B},
      {port_state::Sending{"PRICES.DAT", std::nullopt, std::nullopt},
       "sending PRICES.DAT                      ", 0x1B},
      {port_state::Sending{"PRICES.DAT", 7, std::nullopt},
       "sending PRICES.DAT                    7%", 0x1B},
      {port_state::Sending{"PRICES.DAT", 7, 3700}, "sending PRICES.DAT       7% 1:01:40 left",
       0x1B},
      {port_state::Done{"DATA.TXT", 2000, {2026, 12, 25, 19, 44, 0}},
       "done DATA.TXT     2000 records, at 19:44", 0x1A},
      {port_state::Done{"DATA.TXT", 1, {2026, 12, 25, 7, 5, 0}},
       "done DATA.TXT         1 record, at 07:05", 0x1A},
      {port_state::Failed{"no answer from the terminal"},
       "failed: no answer from the terminal     ", 0x4E},
      {port_state::Gone{}, "gone: waiting for the device            ", 0x1E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Console fresh;
    StationView one{kClock, {{"COM1", "/dev/ttyUSB0", c.state, 0, 0}}};
    drawDashboard(fresh, one, DashboardKeys(1));
    EXPECT_EQ(fresh.rowBytes(place.firstPortRow).substr(place.stateColumn, place.stateWidth),
              c.field);
    EXPECT_EQ(fresh.cell(place.firstPortRow, place.stateColumn).attr, c.colour);
    EXPECT_EQ(fresh.rowBytes(place.firstPortRow).substr(67, 13), "     0     0\xB3");
  }
}

TEST_F(DashboardTest, LongNamesDevicesAndCausesAreCutSoTheStateStaysReadable) {
  draw({
      {"COM1", "cradles-warehouse-north.example.com:4001",
       port_state::Receiving{"A_VERY_LONG_FILE_NAME_FROM_A_TERMINAL.TXT", 42, 83}, 12, 0},
      {"COM2", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
       port_state::Done{"A_VERY_LONG_FILE_NAME_FROM_A_TERMINAL.TXT", 2000, {}}, 3, 0},
      {"COM3", "/dev/ttyS2",
       port_state::Failed{"no answer from the terminal after ten attempts of ten seconds"}, 0, 9},
  });
  // The name keeps its start and its extension; the figures keep their place and the counts
  // theirs.
  EXPECT_EQ(stateField(0), "receiving A_VERY~NAL.TXT  42%  1:23 left");
  EXPECT_EQ(stateField(1), "done A_VER~AL.TXT 2000 records, at 00:00");
  // The network address keeps its host's start and its port.
  EXPECT_EQ(deviceField(0), "cradles-~.com:4001");
  EXPECT_EQ(deviceField(1), "/dev/ser~f00-port0");
  // A cause is cut at its end.
  EXPECT_EQ(stateField(2), "failed: no answer from the terminal aft~");
  EXPECT_EQ(deviceField(2), padded("/dev/ttyS2", place.deviceWidth));
  EXPECT_EQ(text(place.firstPortRow, 67, 13), "    12     0\xB3");
  EXPECT_EQ(text(place.firstPortRow + 2, 67, 13), "     0     9\xB3");
}

TEST_F(DashboardTest, ControlBytesInAnyTextNeverReachTheCells) {
  std::string hostile = "\x1b[2J\x1b]0;owned\x07";
  hostile += '\0';
  hostile += "\x9b\x7f\xff\r\n";
  draw({
      {"COM1", "/dev/ttyUSB0", port_state::Receiving{hostile, 10, 5}, 0, 0},
      {"COM2", "tcp:" + hostile, port_state::Failed{hostile}, 0, 1},
      {"COM3" + hostile, "/dev/ttyUSB2", port_state::Done{hostile, 1, {}}, 1, 0},
      {"COM4", "/dev/ttyUSB3", port_state::Sending{"DATA\\x07.TXT", 5, 9}, 0, 0},
  });
  for (int row = 0; row < Console::kRows; ++row) {
    for (int column = 0; column < Console::kColumns; ++column) {
      ASSERT_GE(console.cell(row, column).ch, 0x20) << row << "," << column;
    }
  }
  // Within the frame only printable ASCII: the bytes above 0x7E are escaped too.
  for (int row = place.firstPortRow; row < place.firstPortRow + 4; ++row) {
    for (const char c : interior(row)) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << row;
  }
  EXPECT_EQ(stateField(0).substr(0, 25), "receiving \\x1B[2~x0D\\x0A ");
  EXPECT_EQ(stateField(1), "failed: \\x1B[2J\\x1B]0;owned\\x07\\x00\\x9B~");
  EXPECT_EQ(deviceField(1), "tcp:\\x1B~F\\x0D\\x0A");
  EXPECT_EQ(portField(2), "COM3~");
  // A name the station escaped already is shown as it came, not escaped twice.
  EXPECT_EQ(stateField(3).substr(0, 21), "sending DATA\\x07.TXT ");
}

TEST_F(DashboardTest, TheTotalsAddUpTheRowsAndCountDoneAndFailedPortsAsWaiting) {
  // The files are 5+2+4+0+1+0 = 12 and the failures 0+1+0+2+0+0 = 3. Receiving and sending make
  // the 2 busy ports; done, failed and waiting make the 3 waiting ones.
  draw({
      {"COM1", "/dev/ttyUSB0", port_state::Receiving{"A.TXT", 1, 1}, 5, 0},
      {"COM2", "/dev/ttyUSB1", port_state::Sending{"B.TXT", {}, {}}, 2, 1},
      {"COM3", "/dev/ttyUSB2", port_state::Done{"C.TXT", 1, {}}, 4, 0},
      {"COM4", "/dev/ttyUSB3", port_state::Failed{"cut"}, 0, 2},
      {"COM5", "/dev/ttyUSB4", port_state::Waiting{}, 1, 0},
      {"COM6", "/dev/ttyUSB5", port_state::Gone{}, 0, 0},
  });
  EXPECT_EQ(totals(),
            padded(" Today: 12 files, 3 failures   Ports: 2 busy, 3 waiting, 1 gone", 78));

  // Only a count of exactly one takes the singular: "1 file" but "0 failures".
  draw({{"COM1", "/dev/ttyUSB0", port_state::Gone{}, 1, 0}});
  EXPECT_EQ(totals(), padded(" Today: 1 file, 0 failures   Ports: 0 busy, 0 waiting, 1 gone", 78));
}

TEST_F(DashboardTest, TheClockShowsEveryFieldInItsDigits) {
  // Each field but the year needs a leading zero here, so a missing pad would shorten the text.
  view.clock = {2027, 1, 5, 7, 3, 9};
  draw(waitingPorts(1));
  EXPECT_EQ(console.rowBytes(0).substr(57, 21), " 2027-01-05 07:03:09 ");
  // Fields out of their range keep the header's length.
  view.clock = {12345, 13, 99, 100, -1, 60};
  draw(waitingPorts(1));
  EXPECT_EQ(console.rowBytes(0).substr(56, 24), "\xCD 9999-13-99 99:00:60 \xCD\xB8");
}

TEST_F(DashboardTest, TheQuestionTakesTheKeysPlaceUntilItIsAnswered) {
  const std::vector<PortView> ports = waitingPorts(30);
  draw(ports);
  const std::string keysShown = bottomEdge();

  keys.press('q');
  drawDashboard(console, view, keys);
  EXPECT_EQ(text(23, 1, 76),
            "\xCD Stop the station? Transfers in progress are abandoned, records kept. y/n \xCD");
  EXPECT_EQ(console.cell(23, 3).attr, 0x4E);
  EXPECT_EQ(portField(0), "COM1 ") << "the rows stay in view";

  keys.press('x');  // no
  drawDashboard(console, view, keys);
  EXPECT_EQ(bottomEdge(), keysShown) << "nothing of the question is left";
  EXPECT_EQ(text(place.totalsRow, 68, 11), "Page 1 of 2");
}

// A terminal smaller than 80 x 25 gets one clear line, cut to its width, and nothing of the
// dashboard; the question still shows when asked.
TEST_F(DashboardTest, ATooSmallTerminalGetsAClearLineInstead) {
  draw(waitingPorts(3));
  drawTerminalTooSmall(console, 20, 70, keys);
  EXPECT_EQ(console.rowBytes(0).substr(0, 70),
            "PAXLNK station: the dashboard needs 80 x 25, the terminal is 70 x 20; ");
  EXPECT_EQ(console.rowBytes(0).substr(70), std::string(10, ' ')) << "cut at the width";
  for (int row = 1; row < Console::kRows; ++row) {
    EXPECT_EQ(console.rowBytes(row), std::string(Console::kColumns, ' ')) << row;
  }
  keys.press('q');
  drawTerminalTooSmall(console, 20, 70, keys);
  EXPECT_EQ(console.rowBytes(1).rfind("Stop the station? ", 0), 0u) << console.rowBytes(1);
}

// Once y has stopped the station the question is gone: the footer says it is stopping, then
// that it has stopped, on the screen left behind.
TEST_F(DashboardTest, AfterYTheQuestionGivesWayToTheStop) {
  draw(waitingPorts(3));
  keys.press('q');
  keys.press('y');
  drawDashboard(console, view, keys);
  EXPECT_EQ(text(23, 1, 57), "\xCD Stopping: transfers in progress are cut, records kept \xCD");
  EXPECT_EQ(bottomEdge().find("y/n"), std::string::npos);
  keys.stopped();
  drawDashboard(console, view, keys);
  EXPECT_EQ(text(23, 1, 27), "\xCD The station has stopped \xCD");
  EXPECT_EQ(bottomEdge().find("Stopping"), std::string::npos) << "nothing of it is left";
}

// The dashboard fills a larger terminal: a port row more for each row more, and the columns
// beyond 80 shared by the device and the state, so that long texts are whole once they fit.
// The port's word, the counts and the frame keep their places from the right edge.
TEST(DashboardSizeTest, MoreRowsAndWiderColumnsOnALargerTerminal) {
  const std::string longDevice = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string longCause = "no answer from the terminal after ten attempts of ten seconds";
  const std::string longName = "A_VERY_LONG_FILE_NAME_FROM_A_TERMINAL.TXT";
  struct Case {
    int rows, columns;
    int portsPerPage, pages;  // of 60 ports
    int stateColumn, stateWidth, deviceWidth;
  };
  for (const Case& c : {Case{25, 80, 20, 3, 27, 40, 18}, Case{40, 120, 35, 2, 47, 60, 38},
                        Case{60, 200, 55, 2, 87, 100, 78}}) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    StationView view{kClock, waitingPorts(60)};
    view.ports[0].device = longDevice;
    view.ports[0].state = port_state::Failed{longCause};
    view.ports[1].state = port_state::Receiving{longName, 42, 83};
    view.ports[1].filesToday = 7;
    const auto places = layout::dashboard::placesFor(c.rows, c.columns);
    DashboardKeys keys(layout::dashboard::pageCountFor(view.ports.size(), places));
    EXPECT_EQ(keys.pageCount(), c.pages);
    Console console(c.rows, c.columns);
    drawDashboard(console, view, keys);
    const auto text = [&](int row, int column, int width) {
      return console.rowBytes(row).substr(static_cast<std::size_t>(column),
                                          static_cast<std::size_t>(width));
    };
    const int right = c.columns - 1, bottom = c.rows - 2;

    EXPECT_EQ(console.cell(0, right), (Cell{0xB8, 0x1A}));
    EXPECT_EQ(console.cell(bottom, 0), (Cell{0xD4, 0x1A}));
    EXPECT_EQ(console.cell(bottom, right), (Cell{0xBE, 0x1A}));
    EXPECT_EQ(console.rowBytes(c.rows - 1), std::string(static_cast<std::size_t>(c.columns), ' '))
        << "the prompt's row is the last";
    EXPECT_EQ(text(0, right - 22, 23), " 2026-12-25 19:45:01 \xCD\xB8");
    EXPECT_EQ(text(1, right - 12, 13), " Files Fails\xB3");
    EXPECT_EQ(text(1, c.stateColumn, 6), "State ");

    // The last port row of the page holds the page's last port; the totals come after it.
    const int lastPortRow = 2 + c.portsPerPage - 1;
    EXPECT_EQ(text(lastPortRow, 2, 6), padded("COM" + std::to_string(c.portsPerPage), 6));
    EXPECT_EQ(text(lastPortRow + 1, 1, 7), " Today:");
    EXPECT_EQ(text(lastPortRow + 1, right - 12, 13),
              " Page 1 of " + std::to_string(c.pages) + "\xB3");
    EXPECT_EQ(text(3, right - 12, 13), "     7     0\xB3");

    // A text is whole where its column holds it, else cut to the column with its mark.
    const auto shown = [&](const std::string& field, const std::string& whole, int width) {
      EXPECT_EQ(field.size(), static_cast<std::size_t>(width));
      if (whole.size() <= static_cast<std::size_t>(width)) {
        EXPECT_EQ(field, padded(whole, width));
      } else {
        EXPECT_NE(field.find('~'), std::string::npos) << field;
      }
    };
    shown(text(2, 8, c.deviceWidth), longDevice, c.deviceWidth);
    shown(text(2, c.stateColumn, c.stateWidth), "failed: " + longCause, c.stateWidth);
    const std::string receiving = text(3, c.stateColumn, c.stateWidth);
    EXPECT_EQ(receiving.find(longName) != std::string::npos, c.stateWidth >= 66) << receiving;
    EXPECT_EQ(receiving.substr(receiving.size() - 14), "42%  1:23 left");
  }
}

// A resize changes the pages: the page in view stays while it is there, else the last one is.
TEST(DashboardSizeTest, TheLastPageStaysInViewWhenTheTerminalGrows) {
  StationView view{kClock, waitingPorts(60)};
  DashboardKeys keys(layout::dashboard::pageCountFor(60, layout::dashboard::placesFor(25, 80)));
  keys.press('n');
  keys.press('n');
  ASSERT_EQ(keys.page(), 2);
  const auto larger = layout::dashboard::placesFor(40, 120);
  keys.setPageCount(layout::dashboard::pageCountFor(60, larger));
  EXPECT_EQ(keys.page(), 1);
  Console console(larger.rows, larger.columns);
  drawDashboard(console, view, keys);
  EXPECT_EQ(console.rowBytes(2).substr(2, 5), "COM36");
  EXPECT_EQ(console.rowBytes(larger.totalsRow).substr(107, 12), " Page 2 of 2");
  EXPECT_EQ(keys.press('n'), DashboardAction::None) << "no third page any more";
}

}  // namespace
}  // namespace paxlnk

namespace paxlnk {
namespace {

// A station with a site's store tells on the bottom edge whether it is reached and what waits
// for it: in full beside the stop key, in short beside the page keys.
class DashboardSiteTest : public DashboardTest {};

TEST_F(DashboardSiteTest, TheStoreAndWhatWaitsForItAreOnTheBottomEdge) {
  view.site =
      SiteView{false, LocalTime{2026, 12, 25, 19, 3, 0}, 3, LocalTime{2026, 12, 25, 19, 1, 0}};
  draw(waitingPorts(2));
  EXPECT_EQ(text(place.bottomRow, place.stopKeyColumn, 16), " q or Esc: stop ");
  const std::string full = " store down since 19:03, 3 arrivals wait since 19:01 ";
  EXPECT_EQ(text(place.bottomRow, place.nextPageKeyColumn, static_cast<int>(full.size())), full);

  view.site = SiteView{true, std::nullopt, 0, std::nullopt};
  draw(waitingPorts(2));
  EXPECT_EQ(text(place.bottomRow, place.nextPageKeyColumn, 10), " store up ");

  view.site = SiteView{true, std::nullopt, 12, LocalTime{2026, 12, 25, 19, 1, 0}};
  draw(waitingPorts(30));
  EXPECT_NE(bottomEdge().find(" p or Up: previous page "), std::string::npos);
  EXPECT_EQ(text(place.bottomRow, place.clockEnd - 12, 13), " 12 unstored ");
}

}  // namespace
}  // namespace paxlnk

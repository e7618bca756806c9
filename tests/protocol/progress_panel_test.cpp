// Where each direction's data stage draws its progress panel, below the transfer panel.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/receive_transfer.h"
#include "protocol/transmit_transfer.h"
#include "sim/virtual_link/receiving_terminal.h"
#include "sim/virtual_link/sending_terminal.h"
#include "support/virtual_rig.h"
#include "ui/console.h"

namespace paxlnk::testing {
namespace {

using sim::VirtualClock;

TEST(ProgressPanel, ReceiveDrawsItsBarOnRow21AndTransmitOnRow20) {
  const struct {
    const char* name;
    bool receive;
    int barRow;
  } cases[] = {{"RECEIVE", true, 21}, {"TRANSMIT", false, 20}};
  for (const auto& c : cases) {
    sim::VirtualRig rig;
    std::optional<Console> drawn;  // the screen at the first look with the bar armed
    rig.serial.setServiceHook([&](std::string_view, long) {
      if (!drawn && rig.screen.progress().active()) drawn = rig.console;
    });
    if (c.receive) {
      sim::SendingTerminal terminal =
          sim::SendingTerminal::forRecords("DATA.TXT", 3, {"abc", "def", "ghi"});
      rig.line.setTerminal(&terminal);
      ReceiveTransfer transfer(rig.link);
      EXPECT_EQ(transfer.PIT_RECV(0), true) << c.name;
    } else {
      sim::ReceivingTerminal terminal;
      rig.line.setTerminal(&terminal);
      terminal.ready(rig.line, VirtualClock::seconds(1.5));
      rig.files.addFile("DATA.TXT", "abc\r\ndef\r\nghi\r\n");
      TransmitTransfer transfer(rig.link);
      EXPECT_EQ(transfer.PIT_TRAN(0, "DATA.TXT", 3, 3), true) << c.name;
    }
    rig.serial.setServiceHook(nullptr);
    rig.line.setTerminal(nullptr);
    ASSERT_TRUE(drawn.has_value()) << c.name;

    auto text = [&](int row, int column, int length) {
      return drawn->rowBytes(row).substr(static_cast<std::size_t>(column),
                                         static_cast<std::size_t>(length));
    };
    // The frame from two rows above the bar to the row below it, columns 13 to 66; the scale
    // on the row above the bar; the bar's first cell at column 15; a blank row between the
    // transfer panel's bottom (row 16) and the frame.
    EXPECT_EQ(drawn->rowBytes(c.barRow - 3).find_first_not_of(' '), std::string::npos) << c.name;
    EXPECT_EQ(drawn->cell(c.barRow - 2, 13).ch, 0xDA) << c.name;  // ┌
    EXPECT_EQ(drawn->cell(c.barRow + 1, 66).ch, 0xD9) << c.name;  // ┘
    EXPECT_EQ(text(c.barRow - 1, 14, 4), " 0 .") << c.name;
    EXPECT_EQ(drawn->cell(c.barRow, 15).ch, 0xB1) << c.name;  // ▒
    // Once the stage is over, the cells the panel covered are as they were.
    EXPECT_EQ(rig.row(c.barRow - 2), "") << c.name;
    EXPECT_EQ(rig.row(c.barRow), "") << c.name;
  }
}

}  // namespace
}  // namespace paxlnk::testing

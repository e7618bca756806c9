#pragma once

#include <functional>
#include <string>

#include "protocol/line_loss.h"
#include "serial/serial_services.h"
#include "station/port_attachment.h"

namespace paxlnk {

// A station's decision on a lost line (protocol/line_loss.h). While a transfer runs, a line
// the port reports gone (a cradle unplugged mid-transfer) is held for: the dead port is
// closed at once (a USB adapter that comes back finds its name free), and the device opened
// again as soon as it is there, for up to kHoldNanoseconds, as long as the terminal goes on
// resending. A line back in time is set up as before and the stage goes on: the next packet
// read is the terminal's resend, and packet numbers tell a repeat from the next record. A
// line not back in time is lost for the rest of the transfer, which then fails with its
// records kept. Outside a transfer a loss is the worker's own business (it waits for the
// device without a limit): lost at once.
class LineReturn final : public LineLoss {
 public:
  struct Told {
    std::function<void(const std::string& why)> gone;  // the line went, why as the port says
    std::function<void()> back;                        // ... and it is open again
  };

  LineReturn(SerialServices& serial, PortAttachment& attachment, Told told)
      : serial_(serial), attachment_(attachment), told_(std::move(told)) {}

  // A transfer begins: a loss from now on is held for.
  void transferBegins();
  // The transfer ended. True when its line was lost and did not come back in time (the port
  // is closed then).
  bool transferEnds();

  bool lineLost(int port) override;

 private:
  // Opens the device again within the hold; false when the time ran out.
  bool reopenInTime();

  SerialServices& serial_;
  PortAttachment& attachment_;
  Told told_;
  bool holding_ = false;  // a transfer runs
  bool givenUp_ = false;  // its line did not come back in time
};

}  // namespace paxlnk

#pragma once

#include <string>

#include "base/unique_fd.h"
#include "serial/serial_services.h"
#include "station/port_attachment.h"

namespace paxlnk {

// A station's port on the device its word names (PAXLNK_COM<n>, else /dev/ttyS<n-1>), opened
// through the port's own serial services.
//
// The device is the same when it comes back at the same path: a /dev/ttyUSB name, or better
// the /dev/serial/by-id or by-path link (or the one the station's udev rules make), which
// appears when the cradle is plugged in. A missing device is waited for with inotify on /dev
// and on the folder of the path (created and renamed names, changed permissions), and by a
// look every kSlowLook in any case: a folder that does not exist yet (by-id before the first
// adapter), a network address; and so it is when no inotify instance can be had. An open that
// fails while the path exists is Refused, with the open failure as the user would be told it.
//
// A network port (rfc2217:// or tcp://) comes back at the same address. Its server may take
// the connection only to end it at once, as ser2net does when it cannot open its serial
// device: that port is Missing still, not open, and is looked at again as a missing device
// is, so that an empty cradle on a device server costs one "gone" line rather than a "back"
// and a "gone" at every look, and a held transfer never takes the server's words for the
// terminal's.
class TtyAttachment final : public PortAttachment {
 public:
  // `port` as the services number it (kStationSlot); `speed` in bit/s.
  TtyAttachment(SerialServices& serial, int port, long speed, std::string devicePath);

  Attempt open() override;
  void awaitChange(std::chrono::milliseconds limit) override;

 private:
  // Adds the watches that are missing: a folder that did not exist may exist now.
  void watch();
  // On a network port just opened: why its server ended the connection within its
  // settleAfterOpen (serial/line_rules.h), or empty when it kept it (and at once on a local
  // port). What came
  // meanwhile is dropped, as the offer that follows an open drops it.
  std::string endedAtOnce();

  SerialServices& serial_;
  const int port_;
  const long speed_;
  const std::string path_;
  const std::string folder_;
  UniqueFd inotify_;
  int folderWatch_ = -1;
  int devWatch_ = -1;
};

}  // namespace paxlnk

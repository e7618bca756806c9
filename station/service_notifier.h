#pragma once

#include <string>

#include "ui/station_view.h"

namespace paxlnk {

// The station's status as systemd shows it (`systemctl status`): "2 waiting, 1 transferring,
// 1 gone, 0 failed; 14 files today" (files received and sent). A port shown done is waiting
// again.
std::string serviceStatusLine(const StationView& view);

// Tells the service manager how the station is, through libsystemd's sd_notify(3), when it
// was started as a Type=notify service (NOTIFY_SOCKET set and not empty); elsewhere it does
// nothing at all. A status is sent only when it differs from the last one sent.
class ServiceNotifier {
 public:
  ServiceNotifier();

  // Every port is set up: READY=1 with the first status.
  void ready(const std::string& status);
  void status(const std::string& status);
  // STOPPING=1, with the cause in the status.
  void stopping(const std::string& cause);

  bool active() const { return active_; }

 private:
  void send(const std::string& message);

  bool active_ = false;
  std::string lastStatus_;
};

}  // namespace paxlnk

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/received_file.h"
#include "station/utc_time.h"

namespace paxlnk {

// How a station keeps what a terminal sends: the records go to a part file in inbox/.part/
// while they come, and the finished file into inbox/ under the UTC time at which its sizing
// packet was accepted, the port and the name as RECEIVE keeps it, never replacing anything
// (station/arrival_file.h). Names are refused as RECEIVE refuses them (keepAnnouncedName);
// unlike RECEIVE's, a name of a part file's shape is no danger here, since no arrival takes
// another's place.
//
// One per port, for one transfer at a time: sizingAccepted() before the data stage begins
// (ReceiveTransfer::receiveAfterHandshake tells the moment), then the receive creates the part
// and, once the last record is in, places it.
class ArrivalPlacement final : public ReceivedFilePlacement {
 public:
  explicit ArrivalPlacement(std::string port) : port_(std::move(port)) {}

  // The sizing packet was accepted at `when`: the time the arrival is named with.
  void sizingAccepted(WallTime when) { accepted_ = when; }
  // Told the arrival's path (inbox/NAME) once it is renamed into place and synced, before
  // the terminal's EOT is acknowledged: whatever must survive a stop from then on (the site's
  // spool) is made there.
  using PlacedObserver = std::function<void(const std::string& placedPath)>;
  void observePlaced(PlacedObserver observer) { placedObserver_ = std::move(observer); }

  std::unique_ptr<WritableFile> createPart(Link& link, std::string_view nameBytes,
                                           std::string& name, std::string& partName) override;
  Placed place(Link& link, const std::string& partName, const std::string& name,
               std::string& placedName, std::string& error) override;

 private:
  const std::string port_;
  WallTime accepted_{};
  PlacedObserver placedObserver_;
};

}  // namespace paxlnk

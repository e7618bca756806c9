#pragma once

namespace paxlnk {

// Whether a transfer's stages take their port's line for lost: the one place that decides
// between failing at once and waiting for the line to come back.
//
// RECEIVE and TRANSMIT have none (Link::lineLoss is null): a line the port reports gone (an
// adapter unplugged, the far side of a pseudo-terminal closed) ends the stage within a second.
// A station's cradle may be unplugged and plugged in again while its terminal goes on
// resending; its LineLoss holds the transfer while it opens the device again
// (station/line_return.h), so that a line that comes back in time lets the stage go on where
// it stopped: packet numbers tell the next good packet from a repeat, so nothing is written
// twice.
class LineLoss {
 public:
  virtual ~LineLoss() = default;
  // Asked by a stage before it gives up on the port's line. False: the line works (or works
  // again, opened anew, after a wait that may have lasted long); the stage goes on as after
  // any wait that took nothing. True: it is lost for this transfer, and is taken for lost at
  // every later ask of the transfer, so that no stage then waits on a line that is not there.
  virtual bool lineLost(int port) = 0;
};

}  // namespace paxlnk

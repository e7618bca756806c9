#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/keyboard.h"
#include "files/file_system.h"
#include "protocol/line_trace.h"
#include "protocol/link.h"
#include "protocol/receive_transfer.h"
#include "serial/serial_services.h"
#include "station/hook_runner.h"
#include "station/line_return.h"
#include "station/outbox.h"
#include "station/port_attachment.h"
#include "station/port_sink.h"
#include "station/station_model.h"
#include "station/station_recorder.h"
#include "station/transfer_cause.h"

namespace paxlnk {

// What a port's worker works with: its own line (services, device) and trace, and the
// station's shared parts, each safe to use from every port's thread.
struct PortWorkerSetup {
  std::size_t row;  // the port's row in the model
  int port;         // as its services number it (kStationSlot, station/station_port_opener.h)
  SerialServices& serial;
  PortAttachment& attachment;
  FileSystem& files;
  LineTrace& trace;
  StationModel& model;
  StationRecorder& recorder;
  Outbox& outbox;
  HookRunner* hooks;  // none: no hook is run
  std::function<WallTime()> clock;
  OutboxSource* siteOutbox = nullptr;  // the site's store: asked when outbox/ has nothing
};

// One port of a station, served on its own thread until the station stops:
//
//   attach:  open the device; while it is missing (or refuses) wait for it, shown as gone
//   offer:   NAK and a read for the SOH, again and again (station/port_offer.h)
//   SOH:     receive as RECEIVE does, into the inbox (ArrivalPlacement); after an arrival,
//            its JSON line, its hook started, and a linger that answers a repeated EOT
//   call:    the outbox's next file for this port (outbox/ first, then the site's store when
//            there is one), sent as TRANSMIT does; sent, failed or set aside; a call with
//            nothing to send logged once per caller
//   gone:    the line lost while offering: closed, shown as gone, attach again; lost during
//            a transfer: held for the device to come back (station/line_return.h)
//
// The worker's transfers show themselves through its sink, which feeds its row of the
// dashboard (PortSink). Nothing it does waits for another port: its line, timers, files and
// trace are its own, the shared parts are held for a moment each, and a hook is only queued.
class PortWorker {
 public:
  explicit PortWorker(PortWorkerSetup setup);
  PortWorker(const PortWorker&) = delete;
  PortWorker& operator=(const PortWorker&) = delete;

  // Serves the port until a stop is requested: StopRequested leaves it once the transfer it
  // cut (if any) has been recorded as failed, its records kept, a file being sent given back.
  void run();
  // After run() failed with anything but a stop: the port closed, and shown failed with
  // `why`, so that run() may begin again.
  void recoverFromFailure(const std::string& why);

  // The advice about the port's line its services hold (a server that never confirmed the
  // line's speed, a slow adapter) that has not been told yet, each as one "notice" of the
  // port: said once per cause, however often the port is opened again. Called by the worker
  // as it goes, and by the station once the worker has stopped.
  void tellNotices();

 private:
  class NoKeys final : public Keyboard {
    int nextPendingKey() override { return 0; }
  };

  // Opens the port, waiting for its device as long as it takes. `goneTold`: the log said the
  // port is gone already, and hears "back" once it is open.
  void attach(bool goneTold);
  // The line was lost outside a transfer: closed, told, and waited for.
  void lost();
  void receive();
  void arrived(const ReceiveState& state, const std::string& announced);
  void receiveFailed(const ReceiveState& state, TransferOutcome outcome,
                     const std::string& announced, bool sized);
  void answerCall();
  void send(const OutboxFile& file, OutboxSource& source);
  // What a pick set aside or could not do, as failures.
  void recordPickFailures(OutboxPick& pick);

  StationEvent event(StationEventKind kind) const;
  void record(StationEvent event) { recorder_.record(setup_.row, std::move(event)); }
  void show(PortState state) { setup_.model.show(setup_.row, std::move(state)); }
  const std::string& portWord() const { return setup_.model.name(setup_.row).port; }
  const std::string& device() const { return setup_.model.name(setup_.row).device; }

  PortWorkerSetup setup_;
  StationRecorder& recorder_;
  NoKeys keys_;
  PortSink sink_;
  LineReturn line_;
  Link link_;
  // The last call of a terminal, on the line's clock, and whether a call with nothing to send
  // has been told for its caller.
  std::optional<std::int64_t> lastCallAt_;
  bool emptyCallTold_ = false;
  std::set<std::string> noticesTold_;
};

}  // namespace paxlnk

#pragma once

// A station's port in virtual time: the real worker and serial services on the virtual link,
// with the station's folders, its log and its outbox in memory, and a wall clock the test sets.

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/stop_request.h"
#include "protocol/control_bytes.h"
#include "serial/port_services.h"
#include "sim/virtual_link/faulty_file_system.h"
#include "sim/virtual_link/virtual_link.h"
#include "station/outbox.h"
#include "station/port_attachment.h"
#include "station/port_worker.h"
#include "station/station_folders.h"
#include "station/station_model.h"
#include "station/station_recorder.h"
#include "station/synced_line_log.h"

namespace paxlnk::testing {

using namespace std::chrono;

inline const WallTime kStationTime = WallTime(sys_days(2026y / 12 / 25)) + 19h + 45min + 1s;

// The virtual link's one port as a station opens it through its services: missing while its
// line is gone, waited for in virtual time.
class VirtualAttachment final : public PortAttachment {
 public:
  explicit VirtualAttachment(SerialServices& serial) : serial_(serial) {}

  Attempt open() override {
    if (serial_.SWOPENCOM(sim::VirtualLink::kPort, kPortQueueSize, kPortQueueSize) !=
        SWCSUCCESSFUL) {
      return {Opened::Missing, serial_.openFailure(sim::VirtualLink::kPort)};
    }
    serial_.SWSETUART(sim::VirtualLink::kPort, 19200, 0, 8, 1);
    return {Opened::Yes, {}};
  }
  void awaitChange(std::chrono::milliseconds limit) override {
    serial_.SWWAIT(static_cast<int>(ticksCovering(limit.count(), 1000)));
    throwIfStopRequested();
  }

 private:
  SerialServices& serial_;
};

inline std::unique_ptr<SyncedLineLog> journalIn(sim::FaultyFileSystem& files) {
  std::string error;
  if (!makeStationFolders(files, error)) throw std::runtime_error(error);
  std::unique_ptr<SyncedLineLog> journal = SyncedLineLog::open(files, folders::kLogFile, error);
  if (!journal) throw std::runtime_error(error);
  return journal;
}

struct StationRig {
  StationRig() { link.setTerminal(nullptr); }
  // The terminal leaves first: the port's closing hands nothing more to it.
  ~StationRig() {
    link.detachTerminal();
    clearStopRequest();
  }

  // Serves the port until virtual time `until`, when a stop is asked for; the worker ends at
  // its next look for one. The events recorded meanwhile are in `events`. The outbox's files
  // are measured first, as the station's measuring thread would have before a call.
  void runUntil(sim::Micros until) {
    outbox.measureWaiting({"COM1"}, wall, {});
    link.at(until, [](sim::VirtualLink&) { requestStop(SIGTERM); });
    try {
      worker.run();
    } catch (const StopRequested&) {
    }
    clearStopRequest();
    for (StationEvent& event : model.takeEvents()) events.push_back(std::move(event));
  }
  // The events of one kind, in order.
  std::vector<StationEvent> eventsOf(StationEventKind kind) const {
    std::vector<StationEvent> found;
    for (const StationEvent& event : events) {
      if (event.kind == kind) found.push_back(event);
    }
    return found;
  }
  // The files (not the folders) right in `folder`.
  std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : files.names()) {
      ExistingEntry entry;
      std::string error;
      const bool inside = name.rfind(folder + "/", 0) == 0 &&
                          name.find('/', folder.size() + 1) == std::string::npos;
      if (inside && files.inspect(name, entry, error) && entry.type == EntryType::RegularFile) {
        found.push_back(name);
      }
    }
    return found;
  }

  sim::VirtualClock clock;
  sim::VirtualLink link{clock};
  PortServices serial{link, link.lineClock()};
  sim::FaultyFileSystem files;
  std::unique_ptr<SyncedLineLog> journal = journalIn(files);
  StationModel model{{{"COM1", "/dev/virtual"}}};
  StationRecorder recorder{model, *journal};
  Outbox outbox{files};
  VirtualAttachment attachment{serial};
  WallTime wall = kStationTime;
  // The wall clock stands at `wall`, or moves with the line's virtual time from there.
  bool wallFollowsLine = false;
  PortWorker worker{PortWorkerSetup{0, sim::VirtualLink::kPort, serial, attachment, files,
                                    LineTrace::none(), model, recorder, outbox, nullptr, [this] {
                                      return wallFollowsLine ? wall + microseconds(link.now())
                                                             : wall;
                                    }}};
  std::vector<StationEvent> events;
};

// The records as the receiving side stores them, each with CR LF.
inline std::string storedFile(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& record : records) file += record + "\r\n";
  return file;
}

inline std::vector<std::string> numberedRecords(int count, int length) {
  std::vector<std::string> records;
  for (int i = 0; i < count; ++i) {
    std::string record = "record " + std::to_string(i) + " ";
    record.resize(static_cast<std::size_t>(length), static_cast<char>('a' + i % 26));
    records.push_back(record);
  }
  return records;
}

}  // namespace paxlnk::testing

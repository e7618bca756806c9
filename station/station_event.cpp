#include "station/station_event.h"

namespace paxlnk {

std::string_view eventWord(StationEventKind kind) {
  switch (kind) {
    case StationEventKind::Waiting:
      return "waiting";
    case StationEventKind::Receiving:
      return "receiving";
    case StationEventKind::Received:
      return "received";
    case StationEventKind::Sending:
      return "sending";
    case StationEventKind::Sent:
      return "sent";
    case StationEventKind::Failed:
      return "failed";
    case StationEventKind::Gone:
      return "gone";
    case StationEventKind::Back:
      return "back";
    case StationEventKind::HookFailed:
      return "hook-failed";
    case StationEventKind::HookOutput:
      return "hook-output";
    case StationEventKind::Notice:
      return "notice";
    case StationEventKind::Stopping:
      return "stopping";
  }
  return "?";
}

int syslogPriority(StationEventKind kind) {
  constexpr int kError = 3, kWarning = 4, kInformational = 6;
  switch (kind) {
    case StationEventKind::Failed:
      return kError;
    case StationEventKind::HookFailed:
    case StationEventKind::Gone:
    case StationEventKind::Notice:
      return kWarning;
    default:
      return kInformational;
  }
}

}  // namespace paxlnk

/*
 * Maps an event's kind to its fixed log word and its syslog priority, in two plain switches that
 * share no state.
 */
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
    case StationEventKind::Stored:
      return "stored";
    case StationEventKind::StoreDown:
      return "store-down";
    case StationEventKind::StoreBack:
      return "store-back";
  }
  // Reached only by a value that is no enumerator: the switch has no default, so a compiler that
  // checks enum switches can point out a kind left without a word.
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
    case StationEventKind::StoreDown:
      return kWarning;
    // A kind added to the enum lands here, and is logged as informational, unless it gets a case
    // above.
    default:
      return kInformational;
  }
}

}  // namespace paxlnk

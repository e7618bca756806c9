#pragma once

#include <string>

#include "site/arrival_spool.h"
#include "site/pg_connection.h"

namespace paxlnk {

struct DeliveryResult {
  enum class End {
    Stored,         // committed now
    AlreadyStored,  // the store had it (an earlier delivery committed before a stop)
    StoreFailed,    // the store refused or went away: try again later
    Unreadable,     // the spool's copy cannot be read: trying again will not help
  };
  End end = End::StoreFailed;
  long long id = 0;  // the arrival's row
  long long size = 0;
  std::string error;
};

// Delivers one arrival of `station` in one transaction: its row (every field of its journal
// line, as columns and as the line itself in `journal`), its content as chunks, its size and
// SHA-256. The row's key is the station and the inbox name: an arrival delivered before is
// found and not written again, whatever stopped the last delivery when.
DeliveryResult deliverArrival(PgConnection& store, const std::string& station,
                              const ArrivalSpool::Entry& arrival);

}  // namespace paxlnk

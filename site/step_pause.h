#pragma once

namespace paxlnk {

// The steps of a delivery and of a claim, by name, where a test may have the station stop
// still (PAXLNK_SITE_PAUSE_AT=NAME): it writes "paxlnk: paused at NAME" on stderr and waits
// there for ever, so that a SIGKILL lands exactly at that step; with PAXLNK_SITE_RESUME_FILE
// set, only until that file exists (a test stops the store meanwhile), and the step is not
// paused at again. Unset, this does nothing.
//   deliver-begun      the arrival's row inserted, its transaction open
//   deliver-committing every chunk written, COMMIT not yet sent
//   deliver-committed  committed, the local spool entry not yet removed
//   claim-locked       the outbox row locked (FOR UPDATE), the claim not yet committed
//   claim-committed    the claim committed, nothing sent yet
//   send-acknowledged  the terminal acknowledged the end, the store not yet told
void pauseAtStep(const char* step);

}  // namespace paxlnk

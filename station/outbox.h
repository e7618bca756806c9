#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "station/outbox_source.h"
#include "station/send_format.h"
#include "station/utc_time.h"

namespace paxlnk {

// A file's sending may fail this often; at the last it goes to outbox/failed/.
inline constexpr int kOutboxAttempts = 3;

// A file of the outbox, claimed for the terminal that called on one port.
struct OutboxFile {
  std::string port;       // "COM3": the port that claimed it
  std::string name;       // as the sizing packet announces it
  std::string origin;     // where it waited: outbox/NAME or outbox/COM3/NAME
  std::string path;       // where it is while it is sent: outbox/.sending/COM3/NAME
  std::string companion;  // the NAME.format that gave its format; empty when measured
  SendFormat format;
  std::string refusal;  // why it cannot be sent as it stands, as its measure found
  long long size = 0;   // as it was claimed: a file changed since is a new one, its
  FileTime modified;    // failures counted from none
};

// A file the outbox could not offer as it stands, moved to outbox/failed/.
struct OutboxSetAside {
  std::string name;
  std::string path;  // where it is now (empty when even the move failed; see the errors)
  std::string cause;
};

// What a call of a terminal finds.
struct OutboxPick {
  std::optional<OutboxFile> file;        // empty: nothing waits for this port
  std::vector<OutboxSetAside> setAside;  // files met on the way that cannot be sent
  std::vector<std::string> errors;       // what could not be looked at or moved, with reasons
};

// The outbox, as every port's thread shares it: which file goes to a terminal that calls,
// and where it goes afterwards.
//
// A terminal that calls on COM3 gets the oldest file of outbox/COM3/ (the files for that
// port), else the oldest of outbox/ (the files for any port); oldest by modification time,
// then by name. Only settled files count (hasSettled, waitsToBeSent). A name longer than the
// sizing packet's name field, a NAME.format that is malformed or states a record length
// TRANSMIT refuses, and a file that TRANSMIT could not send as it is (a longest line above
// 4091 bytes, no text) each go to outbox/failed/ at once: trying again would fail again.
//
// A file without a companion is measured (its longest line, its lines) before any call comes,
// by measureWaiting on the station's own thread: a file of hundreds of MB takes seconds to
// read, more than a terminal waits for its answer. A call finds the numbers ready; a file not
// yet measured is not offered yet, and one that changed since (its size or modification time)
// is measured again first.
//
// The claim: the file is renamed into the port's own working folder, outbox/.sending/COM3/,
// before anything is read from it. Of two ports whose terminals call at the same moment only
// one rename of outbox/NAME can succeed; the other finds the name gone and looks further. A
// rename, rather than a lock, also keeps what was sent apart from a newer file of the same
// name that a writer puts into the outbox meanwhile: that one waits under outbox/NAME for the
// next call. A file in a working folder that no call of this station holds (it was killed
// while the file was sent, or could not put it back) goes first to the next terminal that
// calls on that port.
//
// After the terminal has acknowledged the end the file moves to outbox/sent/, named as
// arrivals are (20261225T194501Z-COM3-NAME, never replacing), its companion beside it. A
// failed sending puts it back where it waited; the third failure of the same file (the same
// origin, size and modification time) moves it to outbox/failed/ instead. The failures are
// counted in memory only: a restarted station gives every file three tries again.
class Outbox final : public OutboxSource {
 public:
  explicit Outbox(FileSystem& files) : files_(files) {}

  // For a terminal that called on `port` at `now`. Any thread may call, for one port at a
  // time (its terminal makes one call at a time): a port's next call comes after the file of
  // its last has been marked sent, failed or given back.
  OutboxPick claimNext(const std::string& port, WallTime now) override;

  // Measures every file that waits in the folders of `ports` (outbox/, outbox/COM3/ and the
  // files left in outbox/.sending/COM3/) and has no companion, unless it was measured as it
  // stands; forgets the measures of files gone. Meant for one thread of the station's, again
  // and again; a file too big for the sizing packet is not read (claimNext sets it aside).
  // Throws StopRequested when `stopAsked` says so or a stop was requested, between two reads.
  void measureWaiting(const std::vector<std::string>& ports, WallTime now,
                      const std::function<bool()>& stopAsked);

  // The terminal acknowledged the end: the file to outbox/sent/, stamped with `when`, and its
  // companion beside it (NAME.format after the stamped name). True with its new path, and in
  // `error` what kept the companion from following, if anything; false with the reason (it
  // stays in the working folder then).
  bool markSent(const OutboxFile& file, WallTime when, std::string& placed,
                std::string& error) override;

  // The sending failed. The file goes back to where it waited, or, at its kOutboxAttempts-th
  // failure (or when a newer file has taken its name meanwhile), to outbox/failed/.
  // (setAside: it is in outbox/failed/ now; error: it stays in the working folder then.)
  FailureOutcome markFailed(const OutboxFile& file, WallTime when,
                            const std::string& cause = {}) override;

  // The station stops while the file is sent: back where it waited, no failure counted.
  // False with the reason (it stays in the working folder, first for this port next time).
  bool giveBack(const OutboxFile& file, std::string& error) override;

 private:
  // What a read of a file found, for the file as it was then.
  struct Measure {
    long long size = 0;
    FileTime modified;
    bool sendable = false;
    SendFormat format;
    std::string refusal;  // when not sendable
  };

  struct Failures {
    long long size = 0;
    FileTime modified;
    int count = 0;
  };

  // One folder's entries, oldest first. Empty when it is not there, which is no error.
  std::vector<DirectoryEntry> entriesOf(const std::string& folder, OutboxPick& pick);
  bool makeWorkingFolder(const std::string& folder, OutboxPick& pick);
  bool claim(const std::string& origin, const std::string& claimed, OutboxPick& pick);
  // Reads the file's format from its companion, or else from the file; false when it cannot
  // be sent as it is, with the cause.
  bool describe(OutboxFile& file, std::string& cause);
  // Offers the claimed file, or moves it to outbox/failed/ when it cannot be sent as it is.
  bool offer(OutboxFile file, WallTime now, OutboxPick& pick);
  // Moves `from` (and `companion`, when given) to outbox/failed/. False when `from` had gone
  // already (another port set it aside a moment before): nothing to tell then.
  bool setAside(const std::string& from, const std::string& companion, const std::string& port,
                const std::string& name, WallTime when, std::string cause, OutboxSetAside& moved,
                std::vector<std::string>& errors);
  bool isGone(const std::string& name);
  int countFailure(const OutboxFile& file);
  void forgetFailures(const OutboxFile& file);
  // The claimed files this station is sending, by their path in the working folder: every
  // other file there was left behind.
  // The measure of the file at `path` as `entry` lists it; false when it has none for it.
  bool measured(const std::string& path, const DirectoryEntry& entry, Measure& measure);
  void measure(const std::string& path, const DirectoryEntry& entry,
               const std::function<bool()>& stopAsked);
  // Fills the file's format (or its refusal) from its measure, unless its companion will give
  // them; false when it has not been measured as `entry` lists it.
  bool takeMeasure(const std::string& path, const DirectoryEntry& entry, OutboxFile& file);
  // The file moved: its measure goes with it.
  void moveMeasure(const std::string& from, const std::string& to);
  bool isHeld(const std::string& path);
  void hold(const std::string& path);
  void release(const std::string& path);

  FileSystem& files_;
  std::mutex mutex_;
  std::map<std::string, Failures> failures_;  // by origin; guarded by mutex_
  std::set<std::string> held_;                // guarded by mutex_
  std::map<std::string, Measure> measures_;   // by path; guarded by mutex_
};

}  // namespace paxlnk

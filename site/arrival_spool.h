#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace paxlnk {

// The arrivals a station still has to deliver to the store, kept as safely as the inbox: in
// inbox/.site/, each as two entries named after its inbox file:
//   NAME.json  its station.jsonl line, written (synced, renamed into place) first;
//   NAME       a hard link to the inbox file, made next, so that a hook or a script that
//              moves or removes the inbox file meanwhile does not take the content away.
// Once the store has it, NAME.json goes first and then the link: an entry's .json means
// "still to deliver", and a start-up lists this folder only, never the whole inbox. A link
// without its .json is a delivered arrival whose link a stop left behind; a .json without its
// link (a stop between the two) is linked again from the inbox.
class ArrivalSpool {
 public:
  struct Entry {
    std::string inboxName;  // 20261225T194501Z-COM3-DATA.TXT
    std::string content;    // the hard link's path
    std::string journal;    // the station.jsonl line
  };

  // `folder`: inbox/.site, made when missing (its parent must exist).
  explicit ArrivalSpool(std::string folder) : folder_(std::move(folder)) {}

  // Makes the folder and tidies what a stop left behind. False with the reason.
  bool open(std::string& error);
  // Keeps the arrival at `inboxPath` (inbox/NAME) with its journal line, synced. False with
  // the reason (the arrival is in the inbox all the same, but will not reach the store).
  bool add(const std::string& inboxPath, std::string_view journalLine, std::string& error);
  // Everything still to deliver, oldest first (the names begin with their UTC time).
  std::vector<Entry> pending(std::string& error);
  // The store has it: forgotten, synced.
  bool remove(const Entry& entry, std::string& error);

 private:
  std::string folder_;
  std::mutex mutex_;
};

}  // namespace paxlnk

#pragma once

#include <string>

namespace paxlnk {

// A line that can be pulled out and made again where it was, as a cradle's cable is: the
// computer sees its line gone, then a device at the same name again, which it must open anew.
class Replugging {
 public:
  virtual ~Replugging() = default;
  // Pulls the line: the computer's side sees it hang up, and the name it opened is gone.
  virtual void unplug() = 0;
  // Makes the line again under the same name. False, with the reason, when it cannot.
  virtual bool plugIn(std::string& error) = 0;
  // Readable once the computer may have opened the line made again; -1 while unplugged.
  virtual int openWatchFd() const = 0;
  // True once the computer has opened the line made again (looks without waiting).
  virtual bool computerOpened() = 0;
};

}  // namespace paxlnk

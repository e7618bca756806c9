#pragma once

namespace paxlnk {

inline constexpr int kEscKey = 27;

// The keyboard: take one pending key without waiting, and the last key taken. The last key
// is 0 until the first key is taken; a poll that finds no key leaves it as it was, and
// nothing clears it, so one Esc stays in force until another key is taken.
class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // The code of the next pending key, or 0 when none is pending.
  int takeKey() {
    int key = nextPendingKey();
    if (key != 0) lastKey_ = key;
    return key;
  }
  int lastKey() const { return lastKey_; }

  // A descriptor that becomes readable when a key may be pending, or -1.
  virtual int pollFd() const { return -1; }

 protected:
  virtual int nextPendingKey() = 0;

 private:
  int lastKey_ = 0;
};

}  // namespace paxlnk

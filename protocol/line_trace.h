#pragma once

#include <string>
#include <string_view>

namespace paxlnk {

// Told each status text of a transfer as it is shown (a line trace keeps them with the bytes).
class StatusListener {
 public:
  virtual ~StatusListener() = default;
  virtual void status(std::string_view text) = 0;
};

// Which way bytes went, seen from the program that keeps the trace.
enum class LineDirection { Received, Sent };

// The events of a transfer as a line trace keeps them: bytes that crossed the line with what
// they were taken as, every status text, and the keys that act. The transfer runs the same
// with or without one; `on()` lets a caller skip work done only for the trace (describing a
// packet, looking at bytes it would otherwise discard unseen).
class LineTrace : public StatusListener {
 public:
  // A trace that keeps nothing.
  static LineTrace& none();

  virtual bool on() const = 0;
  virtual void bytes(LineDirection direction, std::string_view bytes, std::string_view takenAs) = 0;
  virtual void key(std::string_view name) = 0;
  // Something that happened on the line besides its data, in the line device's words: a
  // network port's Telnet negotiation, its server's answers and notifications.
  virtual void lineEvent(std::string_view text) = 0;
  // Before a wait: writes out what is kept once a second has passed since the last write.
  virtual void flushIfDue() = 0;
};

// The bytes and their description, the description made only when the trace keeps it.
template <typename Describe>
void traceBytes(LineTrace& trace, LineDirection direction, std::string_view bytes,
                Describe&& describe) {
  if (trace.on()) trace.bytes(direction, bytes, describe());
}

// Bytes of a name or a field as printable text: bytes outside 0x20..0x7E as \xNN, and the
// backslash and the double quote escaped, in double quotes.
std::string quotedText(std::string_view bytes);

}  // namespace paxlnk

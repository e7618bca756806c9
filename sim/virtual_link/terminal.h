#pragma once

#include <functional>
#include <utility>

namespace paxlnk::sim {

class VirtualLink;

// The far end of the simulated line. It hears every byte the computer sends when the byte
// has fully arrived (link.now() is then its arrival time) and answers by scheduling bytes
// with link.terminalSends().
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual void fromComputer(VirtualLink& link, unsigned char byte) = 0;
};

// A terminal made of one function, for tests with a few lines of behaviour.
class CallbackTerminal final : public Terminal {
 public:
  using Callback = std::function<void(VirtualLink&, unsigned char)>;
  explicit CallbackTerminal(Callback callback) : callback_(std::move(callback)) {}
  void fromComputer(VirtualLink& link, unsigned char byte) override { callback_(link, byte); }

 private:
  Callback callback_;
};

}  // namespace paxlnk::sim

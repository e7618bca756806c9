#include "station/call_watch.h"

#include "protocol/control_bytes.h"

namespace paxlnk {

void CallWatch::restart(std::int64_t now) {
  lastByteAt_ = now;
  nakAt_.reset();
  firstAt_.reset();
  probedAt_.reset();
}

CallWatch::Step CallWatch::alone(std::int64_t at) {
  if (firstAt_ && probedAt_ && at > *probedAt_ && at - *probedAt_ <= confirm_) {
    restart(at);
    return Step::Call;
  }
  firstAt_ = at;
  probedAt_.reset();
  return Step::Probe;
}

CallWatch::Step CallWatch::bytesCame(std::string_view bytes, std::int64_t now) {
  Step step = Step::None;
  if (nakAt_) {
    // The last look came late: the NAK's quiet had passed before these bytes came.
    if (now - *nakAt_ >= quiet_) {
      step = alone(*nakAt_);
    } else {
      firstAt_.reset();  // something right behind it: the NAK was part of other traffic
    }
    nakAt_.reset();
    if (step == Step::Call) return step;
  }
  const bool byItself = bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) == NAK &&
                        now - lastByteAt_ >= quiet_;
  if (byItself) {
    nakAt_ = now;
  } else {
    firstAt_.reset();
    probedAt_.reset();
    step = Step::None;  // a first lone NAK that these bytes undo needs no probe
  }
  lastByteAt_ = now;
  return step;
}

CallWatch::Step CallWatch::nothingCame(std::int64_t now) {
  if (nakAt_ && now - *nakAt_ >= quiet_) {
    const std::int64_t at = *nakAt_;
    nakAt_.reset();
    return alone(at);
  }
  // No second NAK in time after the probe: the first was noise, or a caller that gave up.
  if (!nakAt_ && probedAt_ && now - *probedAt_ > confirm_) {
    firstAt_.reset();
    probedAt_.reset();
  }
  return Step::None;
}

std::optional<std::int64_t> CallWatch::nextDecision() const {
  if (nakAt_) return *nakAt_ + quiet_;
  return std::nullopt;
}

}  // namespace paxlnk

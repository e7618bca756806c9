#include "serial/network/network_line.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "base/monotonic_time.h"
#include "base/stop_request.h"
#include "serial/line_clock.h"
#include "serial/line_settings.h"
#include "serial/network/connect_failure_text.h"
#include "serial/network/tcp_connection.h"
#include "serial/network/telnet_codes.h"

namespace paxlnk {
namespace {

namespace comport = telnet::comport;

// One recv()'s room: a few full segments, so that a burst is taken in few calls.
constexpr std::size_t kSegmentRoom = 16384;
// The most recv()s a discard or the close spends on what is still arriving, in case the line
// babbles as fast as it is read.
constexpr int kMostDiscardReads = 16;
// A network port runs in 8N1: start bit, 8 data bits, stop bit.
constexpr std::int64_t kBitsPerCharacter = 10;
// How often waitUntilSent() looks at the send queue: 1 ms at first, doubling up to 50 ms.
constexpr std::int64_t kFirstSentLook = 1'000'000;
constexpr std::int64_t kLongestSentLook = 50'000'000;
// What of a server's words is quoted when it ends the connection at the open.
constexpr std::size_t kLongestQuotedWords = 80;
// The most line data a wait for the server's answers reads ahead of the caller: a server that
// sends data without end before it answers is not read further (the socket's window holds it
// back), and the wait ends.
constexpr std::size_t kMostDataReadAhead = 65536;
// The most bytes of Telnet commands a server may send in one second. A serial line at 115200
// bit/s carries 11.5 KB a second, and a server's notifications and answers are a few bytes
// each, now and then: more than this (IAC NOP without end, an option asked again and again, a
// subnegotiation that never ends) is no serial port's traffic, and the line is failed.
constexpr std::size_t kMostCommandBytesPerSecond = 65536;
constexpr std::int64_t kCommandWindow = 1'000'000'000;

timespec onTheClock(std::int64_t nanoseconds) {
  return addNanoseconds(timespec{}, nanoseconds);
}

std::int64_t nanoseconds(std::chrono::milliseconds duration) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

// Why a connection stopped working, in the OS's words; "closed by the far end" for a close.
std::string endReason(int error) {
  if (error == 0) return "closed by the far end";
  if (error == ETIMEDOUT) {
    return std::string(std::strerror(error)) +
           " (the server stopped acknowledging: it, or the network on the way, is gone)";
  }
  return std::strerror(error);
}

// The printable start of what a server sent before it ended the connection (ser2net says
// why in words), or empty.
std::string quotedWords(std::span<const std::uint8_t> bytes) {
  std::string words;
  for (std::uint8_t byte : bytes) {
    if (words.size() >= kLongestQuotedWords) break;
    if (byte == '\r' || byte == '\n') {
      if (!words.empty() && words.back() != ' ') words.push_back(' ');
    } else if (byte >= 0x20 && byte < 0x7F) {
      words.push_back(static_cast<char>(byte));
    }
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

// Whether a raw TCP connection's first bytes are two Telnet negotiations (IAC WILL, WONT, DO
// or DONT and an option, twice), as a Telnet or RFC 2217 server begins (ser2net sends seven
// at once): a serial line's data does not start so by chance, and the terminal's packets
// never do.
bool opensWithTelnetNegotiation(std::span<const std::uint8_t> first) {
  const auto negotiationAt = [&](std::size_t at) {
    return first.size() >= at + 3 && first[at] == telnet::kIac && first[at + 1] >= telnet::kWill &&
           first[at + 1] <= telnet::kDont;
  };
  return negotiationAt(0) && negotiationAt(3);
}

}  // namespace

template <typename Done>
bool NetworkLine::awaitServer(Done done) {
  const timespec deadline = addNanoseconds(monotonicNow(), nanoseconds(kServerAnswerBound));
  while (!done()) {
    // Whatever arrives, the wait ends at its deadline or a stop: a socket that is always
    // ready never lets poll() time out by itself.
    if (failed_ || stopSignal() != 0 || nanosecondsBetween(monotonicNow(), deadline) <= 0)
      return false;
    if (received_.size() - receivedStart_ >= kMostDataReadAhead) return false;
    pollfd watched{socket_.get(), static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT)), 0};
    const int ready = pollUntil({&watched, 1}, deadline);
    if (ready == 0) return false;
    if (ready < 0) {
      // A stop signal ends the wait; the caller's next look finds the request.
      if (errno == EINTR && stopSignal() == 0) continue;
      return false;
    }
    if ((watched.revents & POLLOUT) != 0) noteSendResult(output_.flush(socket_.get()));
    if ((watched.revents & (POLLIN | POLLERR | POLLHUP)) != 0) readSegment();
  }
  return true;
}

NetworkLineOpening openNetworkLine(std::string_view portWord) {
  NetworkAddressReading reading = parseNetworkAddress(portWord);
  if (!reading.address) return {nullptr, {"address", 0, std::move(reading.problem)}};
  return openNetworkLine(*reading.address);
}

NetworkLineOpening openNetworkLine(const NetworkAddress& address) {
  ConnectOutcome connection = connectTcp(address);
  if (!connection.socket.valid()) {
    return {nullptr,
            {connection.failure.step, connection.failure.error,
             explainConnectFailure(connection.failure, address)}};
  }
  std::unique_ptr<NetworkLine> line(new NetworkLine(address, std::move(connection.socket)));
  if (!line->isRfc2217()) return {std::move(line), {}};

  Rfc2217Session& session = *line->session_;
  session.start();
  line->sendCommands();
  line->keepEvents();
  line->awaitServer([&] { return session.comPortAgreed() || session.comPortRefused(); });
  if (!line->failed_) return {std::move(line), {}};
  if (line->floodedWithCommands_) {
    return {nullptr, {line->failureStep_, line->failureError_, line->failure_}};
  }

  // A server that ends the connection as soon as it is made: ser2net does so when it cannot
  // open the serial device, or when another client holds the port, and says why first.
  std::string reason = explainEndedAtOnce(
      address.word(), std::string(line->failureStep_) + ": " + endReason(line->failureError_),
      quotedWords(std::span(line->received_).subspan(line->receivedStart_)));
  return {nullptr, {line->failureStep_, line->failureError_, std::move(reason)}};
}

NetworkLine::NetworkLine(const NetworkAddress& address, UniqueFd socket)
    : address_(address),
      name_(address.word()),
      socket_(std::move(socket)),
      segment_(kSegmentRoom),
      connectedAt_(monotonicNow()) {
  if (address.protocol == NetworkProtocol::kRfc2217) {
    session_ = std::make_unique<Rfc2217Session>();
  }
}

NetworkLine::~NetworkLine() {
  if (failed_) return;
  output_.flush(socket_.get());  // one last try; waiting is waitUntilSent()'s
  // Unread input would make close() end the connection with a reset instead of in order, and
  // a reset can make the server drop what it has not yet written to the serial line (the last
  // ACK of a transfer): what is still arriving is read and dropped first.
  for (int i = 0; i < kMostDiscardReads; ++i) {
    if (::recv(socket_.get(), segment_.data(), segment_.size(), MSG_DONTWAIT) <= 0) break;
  }
  ::shutdown(socket_.get(), SHUT_WR);
}

bool NetworkLine::configure(long speed, int parity, int dataBits, int stopBits) {
  if (!configured_) configuredAt_ = monotonicNow();
  configured_ = true;
  const bool speedValid = speed > 0 && speed <= std::numeric_limits<std::uint32_t>::max();
  if (speedValid) askedSpeed_ = speed;
  const bool formatSupported = parity == kParityNone && dataBits == 8 && stopBits == 1;
  if (!isRfc2217()) return speedValid && formatSupported;  // nothing to set, nothing refused
  if (failed_) return false;

  // SET-BAUDRATE 0 asks the server for the speed it runs at.
  const std::uint32_t asked = speedValid ? static_cast<std::uint32_t>(speed) : 0;
  formatAnswers_ = {};
  session_->configureLine(asked);
  sendCommands();
  keepEvents();
  const auto answered = [this](std::uint8_t code) { return formatAnswers_[code].has_value(); };
  const auto is = [this](std::uint8_t code, std::uint32_t value) {
    return formatAnswers_[code] == value;
  };
  awaitServer([&] {
    return session_->comPortRefused() ||
           (answered(comport::kSetBaudRate) && answered(comport::kSetDataSize) &&
            answered(comport::kSetParity) && answered(comport::kSetStopSize));
  });
  return speedValid && formatSupported && is(comport::kSetBaudRate, asked) &&
         is(comport::kSetDataSize, comport::kDataSize8) &&
         is(comport::kSetParity, comport::kParityNone) &&
         is(comport::kSetStopSize, comport::kStopSize1);
}

long NetworkLine::speed() const {
  if (isRfc2217()) {
    if (const std::optional<std::uint32_t> inForce = session_->speedInForce()) {
      return static_cast<long>(*inForce);
    }
  }
  return askedSpeed_;
}

LineTiming NetworkLine::timing() const {
  const long bitsPerSecond = speed();
  const std::int64_t byteTime =
      bitsPerSecond > 0 ? kBitsPerCharacter * kNanosecondsPerSecond / bitsPerSecond : 0;
  return {LineKind::Network, byteTime, kNetworkHoldBackNanoseconds};
}

TransferResult NetworkLine::read(std::span<std::uint8_t> room) {
  if (room.empty()) return {0, EAGAIN};
  if (!output_.empty()) noteSendResult(output_.flush(socket_.get()));
  if (!holdsReceivedData() && !failed_) {
    if (isRfc2217()) {
      while (!holdsReceivedData() && readSegment() == SocketRead::kTookSome) {
      }
    } else {
      // Raw TCP: the socket's bytes are the line's, straight into the caller's room.
      ssize_t n = 0;
      while ((n = ::recv(socket_.get(), room.data(), room.size(), MSG_DONTWAIT)) < 0 &&
             errno == EINTR) {
      }
      if (n > 0 && failsAsTelnetServer(room.first(static_cast<std::size_t>(n)))) {
        failureTold_ = true;
        return {0, EPROTO};
      }
      if (n > 0) {
        noteData(room.first(static_cast<std::size_t>(n)));
        return {static_cast<std::size_t>(n), 0};
      }
      if (n == 0) {
        noteFailure("recv", 0);
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        noteFailure("recv", errno);
      }
    }
  }
  if (holdsReceivedData()) {
    const std::size_t count = std::min(room.size(), received_.size() - receivedStart_);
    std::copy_n(received_.begin() + static_cast<std::ptrdiff_t>(receivedStart_), count,
                room.begin());
    receivedStart_ += count;
    if (receivedStart_ == received_.size()) {
      received_.clear();
      receivedStart_ = 0;
    }
    return {count, 0};
  }
  if (failed_) {
    failureTold_ = true;
    return {0, failureError_};
  }
  return {0, EAGAIN};
}

TransferResult NetworkLine::write(std::span<const std::uint8_t> bytes) {
  const auto failedWrite = [this]() -> TransferResult {
    return {0, failureError_ != 0 ? failureError_ : EPIPE};
  };
  if (failed_) return failedWrite();
  if (!output_.empty()) {
    noteSendResult(output_.flush(socket_.get()));
    if (failed_) return failedWrite();
    if (!output_.empty()) return {0, EAGAIN};
  }
  if (bytes.empty()) return {0, 0};
  if (isRfc2217()) {
    sendCommands();  // (nothing waits there: every call that queues commands sends them)
    session_->send(bytes);
    session_->appendOutputTo(commandsOut_);
    noteSendResult(output_.put(socket_.get(), commandsOut_, SocketOutput::Kind::kDoubledData));
    commandsOut_.clear();
  } else {
    noteSendResult(output_.put(socket_.get(), bytes, SocketOutput::Kind::kRawData));
  }
  if (failed_) return failedWrite();
  return {bytes.size(), 0};
}

std::size_t NetworkLine::outputQueued() const {
  int unacknowledged = 0;
  if (failed_ || ::ioctl(socket_.get(), SIOCOUTQ, &unacknowledged) != 0) unacknowledged = 0;
  return static_cast<std::size_t>(std::max(unacknowledged, 0)) + output_.size();
}

void NetworkLine::discardInput() {
  received_.clear();
  receivedStart_ = 0;
  if (failed_) return;
  // What the connection holds now is dropped first, and only then is the server asked to drop
  // its own: asked first, its answer and the line's next bytes could come while the socket is
  // still being emptied, and be dropped with what came before the flush.
  for (int i = 0; i < kMostDiscardReads && readSegment() == SocketRead::kTookSome; ++i) {
    received_.clear();
    receivedStart_ = 0;
  }
  if (isRfc2217()) {
    session_->purge(Rfc2217Session::PurgeTarget::kReceive);
    sendCommands();
    keepEvents();
  }
}

void NetworkLine::discardOutput() {
  output_.discardLineData();
  if (failed_ || !isRfc2217()) return;
  session_->purge(Rfc2217Session::PurgeTarget::kTransmit);
  sendCommands();
  keepEvents();
}

LineEvents NetworkLine::wait(int extraFd, bool wantRoom, std::int64_t until) {
  LineEvents events;
  const auto newsOfFailure = [this] {
    if (!failed_ || failureTold_) return false;
    failureTold_ = true;
    return true;
  };
  if (holdsReceivedData() || newsOfFailure()) {
    events.input = true;
    return events;
  }
  const timespec deadline = onTheClock(until);
  for (;;) {
    const bool watchSocket = !failed_;
    const bool watchRoom = watchSocket && (wantRoom || !output_.empty());
    pollfd watched[2] = {
        {watchSocket ? socket_.get() : -1, static_cast<short>(POLLIN | (watchRoom ? POLLOUT : 0)),
         0},
        {extraFd, POLLIN, 0},
    };
    const int ready = pollUntil({watched, extraFd >= 0 ? 2u : 1u}, deadline);
    if (ready <= 0) {  // `until`, or a signal: the caller looks at both
      events.timedOut = true;
      return events;
    }
    if (extraFd >= 0 && (watched[1].revents & POLLIN) != 0) events.extraFd = true;
    const short socketEvents = watched[0].revents;
    if ((socketEvents & POLLOUT) != 0) {
      if (!output_.empty()) noteSendResult(output_.flush(socket_.get()));
      events.room = wantRoom && output_.empty() && !failed_;
    }
    if ((socketEvents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      if (isRfc2217()) {
        readSegment();  // one segment a wake-up: it may hold only commands
      } else {
        events.input = true;  // read() takes it, or finds the end
      }
    }
    if (holdsReceivedData() || newsOfFailure()) events.input = true;
    if (events.input || events.room || events.extraFd) return events;
    // Only commands came, or only the device's own bytes moved on: the wait goes on, to its
    // end or a stop, which a socket that is always ready would never let poll() see.
    if (stopSignal() != 0 || nanosecondsBetween(monotonicNow(), deadline) <= 0) {
      events.timedOut = true;
      return events;
    }
  }
}

bool NetworkLine::waitUntilSent(std::int64_t deadline) {
  const timespec end = onTheClock(deadline);
  std::int64_t look = kFirstSentLook;
  for (;;) {
    if (!output_.empty()) noteSendResult(output_.flush(socket_.get()));
    if (failed_) return false;
    if (outputQueued() == 0) return true;
    const std::int64_t left = nanosecondsBetween(monotonicNow(), end);
    if (left <= 0) return false;
    // Room for what the device holds is an event; the server's acknowledgements are not, so
    // the send queue is looked at again after a pause. A reset or a timeout (POLLERR) ends
    // the wait at once.
    pollfd watched{socket_.get(), static_cast<short>(output_.empty() ? 0 : POLLOUT), 0};
    const int ready =
        pollUntil({&watched, 1}, addNanoseconds(monotonicNow(), std::min(look, left)));
    if (ready == 0) look = std::min(2 * look, kLongestSentLook);
    if (ready > 0 && (watched.revents & (POLLERR | POLLHUP)) != 0) {
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &length);
      noteFailure("send", error);
      return false;
    }
  }
}

std::vector<std::string> NetworkLine::notices() const {
  if (!configured_) return {};
  const std::string asked = askedSpeed_ > 0 ? std::to_string(askedSpeed_) + " bit/s" : "";
  const std::string askedInBrackets = asked.empty() ? "" : " (" + asked + " was asked)";
  if (!isRfc2217()) {
    return {name_ +
            ": a raw TCP port carries no line settings: PAXLNK could not set the speed, and the "
            "serial line ran at the device server's own" +
            askedInBrackets};
  }
  // A stop that came before the server had its time to answer cut the wait short: its
  // silence says nothing about the server (a station stopped just after a port reopened).
  const bool answerCutByAStop =
      stopSignal() != 0 &&
      nanosecondsBetween(configuredAt_, monotonicNow()) < nanoseconds(kServerAnswerBound);
  if (answerCutByAStop && !session_->comPortRefused() && !session_->speedInForce()) return {};
  if (!session_->comPortAgreed() && !session_->comPortRefused()) {
    return {name_ +
            ": the server never answered the Telnet negotiation, so the line's speed and format "
            "were not set; if it is a raw TCP port, write tcp://" +
            address_.hostAndPort()};
  }
  if (session_->comPortRefused()) {
    return {name_ +
            ": the server refused COM-PORT-OPTION: PAXLNK could not set the line's speed or "
            "format, and the serial line ran at the server's own" +
            askedInBrackets};
  }
  if (!session_->speedInForce()) {
    return {name_ + ": the server never confirmed the line's speed (no answer to SET-BAUDRATE)" +
            (asked.empty() ? "" : "; " + asked + " was asked and assumed")};
  }
  return {};
}

std::vector<std::string> NetworkLine::takeEvents() {
  std::vector<std::string> words;
  if (events_.empty() && eventsDropped_ == 0) return words;
  for (const TelnetEvent& event : takeTelnetEvents()) words.push_back(describe(event));
  return words;
}

std::vector<TelnetEvent> NetworkLine::takeTelnetEvents() {
  std::vector<TelnetEvent> taken;
  taken.reserve(events_.size() + 1);
  if (eventsDropped_ > 0) {
    taken.push_back(TelnetEvent::comPort(
        TelnetEvent::Kind::kIgnored, 0, 0,
        std::to_string(std::exchange(eventsDropped_, 0)) + " older events, not taken in time"));
  }
  std::move(events_.begin(), events_.end(), std::back_inserter(taken));
  events_.clear();
  return taken;
}

NetworkLine::SocketRead NetworkLine::readSegment() {
  if (failed_) return SocketRead::kEnded;
  ssize_t n = 0;
  while ((n = ::recv(socket_.get(), segment_.data(), segment_.size(), MSG_DONTWAIT)) < 0 &&
         errno == EINTR) {
  }
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    noteFailure("recv", n == 0 ? 0 : errno);
    return SocketRead::kEnded;
  }
  if (n < 0) return SocketRead::kNothing;
  serverHeard_ = true;
  const std::span<const std::uint8_t> segment(segment_.data(), static_cast<std::size_t>(n));
  if (!holdsReceivedData()) {
    received_.clear();
    receivedStart_ = 0;
  }
  if (isRfc2217()) {
    const std::size_t dataBefore = received_.size();
    session_->receive(segment, received_);
    sendCommands();  // the answers go out as soon as they are due
    keepEvents();
    noteData(std::span(received_).subspan(dataBefore));
    countCommandBytes(segment.size() - std::min(segment.size(), received_.size() - dataBefore));
    if (failed_) return SocketRead::kEnded;
  } else {
    if (failsAsTelnetServer(segment)) return SocketRead::kEnded;
    noteData(segment);
    received_.insert(received_.end(), segment.begin(), segment.end());
  }
  return SocketRead::kTookSome;
}

bool NetworkLine::failsAsTelnetServer(std::span<const std::uint8_t> bytes) {
  if (rawDataSeen_) return false;
  rawDataSeen_ = true;
  if (!opensWithTelnetNegotiation(bytes)) return false;
  noteFailure("recv", EPROTO);
  failure_ = name_ + ": the server speaks Telnet (it began with a Telnet negotiation), so it is " +
             "no raw TCP port; if it is an RFC 2217 server, write rfc2217://" +
             address_.hostAndPort();
  return true;
}

void NetworkLine::countCommandBytes(std::size_t count) {
  if (count == 0) return;
  const timespec now = monotonicNow();
  if (commandBytesInWindow_ == 0 ||
      nanosecondsBetween(commandWindowStart_, now) >= kCommandWindow) {
    commandWindowStart_ = now;
    commandBytesInWindow_ = 0;
  }
  commandBytesInWindow_ += count;
  if (commandBytesInWindow_ <= kMostCommandBytesPerSecond) return;
  noteFailure("recv", EPROTO);
  floodedWithCommands_ = true;
  failure_ = name_ + ": the server sent more than " + std::to_string(kMostCommandBytesPerSecond) +
             " bytes of Telnet commands in a second, which no serial line's server does; is it "
             "the RFC 2217 server of a serial port?";
}

void NetworkLine::sendCommands() {
  if (!session_->hasOutput()) return;
  session_->appendOutputTo(commandsOut_);
  noteSendResult(output_.put(socket_.get(), commandsOut_, SocketOutput::Kind::kCommands));
  commandsOut_.clear();
}

void NetworkLine::noteSendResult(int error) {
  // EPIPE: the connection is shut for writing, which only the far end's close or reset does
  // here; the receive side says which, and a close reads better than "Broken pipe".
  if (error != 0) noteFailure("send", error == EPIPE ? 0 : error);
}

void NetworkLine::noteFailure(const char* step, int error) {
  if (failed_) return;
  failed_ = true;
  failureStep_ = step;
  failureError_ = error;
  failure_ = name_ + ": " + endReason(error);
  output_.clear();
  const bool soon =
      nanosecondsBetween(connectedAt_, monotonicNow()) < nanoseconds(kEndedAtOnceBound);
  // Words are text in lines: line data that happens to be printable is no server's words.
  const bool words = firstData_.empty() ||
                     std::find_if(firstData_.begin(), firstData_.end(), [](std::uint8_t byte) {
                       return byte == '\r' || byte == '\n';
                     }) != firstData_.end();
  if (soon && onlyWordsCame_ && words && error != EPROTO) {
    endedAtOnce_ = true;
    failure_ = explainEndedAtOnce(name_, std::string(step) + ": " + endReason(error),
                                  quotedWords(firstData_));
  }
}

void NetworkLine::noteData(std::span<const std::uint8_t> data) {
  if (!onlyWordsCame_ || data.empty()) return;
  for (std::uint8_t byte : data) {
    if (byte != '\r' && byte != '\n' && (byte < 0x20 || byte >= 0x7F)) {
      onlyWordsCame_ = false;
      firstData_.clear();
      return;
    }
  }
  const std::size_t room = kLongestQuotedWords - std::min(kLongestQuotedWords, firstData_.size());
  firstData_.insert(firstData_.end(), data.begin(),
                    data.begin() + static_cast<std::ptrdiff_t>(std::min(room, data.size())));
}

void NetworkLine::keepEvents() {
  for (TelnetEvent& event : session_->takeEvents()) {
    if (event.kind == TelnetEvent::Kind::kComPortAnswer && event.code < formatAnswers_.size()) {
      formatAnswers_[event.code] = event.value;
    }
    if (events_.size() == kMostEventsKept) {
      events_.pop_front();
      ++eventsDropped_;
    }
    events_.push_back(std::move(event));
  }
}

}  // namespace paxlnk

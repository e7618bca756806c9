#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "serial/line_device.h"
#include "serial/line_rules.h"
#include "serial/network/network_address.h"
#include "serial/network/rfc2217_session.h"
#include "serial/network/socket_output.h"
#include "serial/network/telnet_event.h"

namespace paxlnk {

struct NetworkLineOpening;

// A serial port on another machine as a line device: an RFC 2217 server (ser2net's
// telnet(rfc2217) accepter, a device server in RFC 2217 mode) or a raw TCP port, over one TCP
// connection.
//
// How it works. The connection is made at the open (connectTcp: bounded, TCP_NODELAY,
// keepalive, TCP_USER_TIMEOUT), and on an RFC 2217 port the Telnet negotiation starts at once.
// From then on everything that arrives on the socket goes through the RFC 2217 session
// (serial/network/rfc2217_session.h), one segment at a time, by whichever call reads the socket:
// read(), wait(), and the short waits of the open and of configure(). The session takes the
// Telnet commands out, answers them (the answers are sent at once) and leaves the line's data,
// which waits here until read() takes it. Nothing in the data is rewritten but the doubling
// of 255. A raw TCP port has no session: the socket's bytes are the line's bytes.
//
// Waiting for the server. No answer is waited for longer than kServerAnswerBound, whatever
// arrives meanwhile, and a stop signal ends the wait: the open
// waits that long at most for the server to answer COM-PORT-OPTION, and configure() as long
// for the answers to the speed and the character format; SET-CONTROL (flow control, DTR, RTS)
// is never waited for (ser2net on a pseudo-terminal never answers it for DTR or RTS). A
// server that stays silent costs those bounds once, and is said in notices(). A server that
// floods instead costs no memory: such a wait reads at most 64 KiB of data ahead, and more
// than 64 KiB of Telnet commands in a second fails the line (no serial line's server sends
// that much that is not data).
//
// The end of the line. A connection that the far end closes or resets, or that the kernel
// gives up (TCP_USER_TIMEOUT: data left unacknowledged for about 30 s, the server gone
// without a word), is the line failed: read() gives the error ({0, 0} for a close), after the
// data that came before it, and failure() says why with the OS's text.
//
// Events. The negotiation, the server's com-port answers and its notifications (line state,
// a break or an overrun among them; modem state) are never data: they are kept as events for
// whoever keeps the line trace, who takes them with takeEvents() (words) or takeTelnetEvents().
//
// Like every line device, it belongs to one thread at a time.
class NetworkLine final : public LineDevice {
 public:
  ~NetworkLine() override;
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  // "rfc2217://cradles:3001", the port word as the user wrote it.
  const std::string& name() const override { return name_; }

  // RFC 2217: SET-BAUDRATE `speed`, SET-DATASIZE 8, SET-PARITY NONE, SET-STOPSIZE 1,
  // SET-CONTROL for no flow control both ways, DTR on, RTS on; then waits, at most
  // kServerAnswerBound, for the answers to the first four. True when each came and says that
  // what was asked is in force. A network port runs in 8 data bits, no parity, 1 stop bit
  // only (the protocol's format): another format asked gives false, and the line is set to
  // 8N1 all the same. A speed outside 1..2^32-1 is not sent: the server is asked for
  // the speed it runs at instead (SET-BAUDRATE 0), and false given.
  // Raw TCP: nothing can be set; the serial line runs at whatever the device server is set
  // to. The speed asked is taken as the one in force (see speed()), true is given (false for
  // a speed outside 1..2^32-1 or another format), and notices() says that PAXLNK could not
  // set it.
  // Besides wait() and waitUntilSent(), this and the open are the only calls that wait.
  bool configure(long speed, int parity, int dataBits, int stopBits) override;

  // The speed the server said is in force, from its last SET-BAUDRATE answer. Before one
  // came (a server that never answers; a raw TCP port, which cannot), the speed configure()
  // asked for, as the speed the transfer assumes: that is what the screen shows, and the
  // byte time follows it; notices() says it was never confirmed. 0 before any configure().
  long speed() const override;
  // LineKind::Network; the byte time at speed() in 8N1 (10 bits), 0 when speed() is 0; and
  // kNetworkHoldBackNanoseconds as what the way may hold received bytes back for.
  LineTiming timing() const override;

  // The line's data only, as it arrived, 255 undoubled. {0, EAGAIN} when none waits; once
  // the data that came before a failure is taken, the failure: {0, 0} for a connection the far
  // end closed, {0, errno} for one that was reset or timed out.
  TransferResult read(std::span<std::uint8_t> room) override;
  // Takes all of `bytes` when the device holds no unsent bytes of its own (and gives
  // {0, EAGAIN} when it does: wait() with wantRoom says when it has sent them). What the
  // socket does not take at once stays in the device, counted in outputQueued(), and goes out
  // as the socket makes room. {0, errno} on a line that has failed.
  TransferResult write(std::span<const std::uint8_t> bytes) override;
  // The socket's bytes not yet acknowledged by the server (SIOCOUTQ) plus what the device
  // still holds, commands and doubled 255s included.
  std::size_t outputQueued() const override;
  // Drop the data that has arrived and not been read (the device's and the socket's; the
  // Telnet commands among it are still taken and answered) or the data not yet handed to
  // the socket (commands stay); and on an RFC 2217 port ask the server to drop its own
  // (PURGE-DATA receive, or transmit). What the socket has taken cannot be called back.
  void discardInput() override;
  void discardOutput() override;

  // Polls the socket (for input, and for room when `wantRoom` or while the device holds
  // unsent bytes) and `extraFd` until `until`. Negotiation, answers and notifications are
  // taken on the way without ending the wait: `input` means data to read, or a failure (one
  // wake-up per segment at most). The wait that finds the line failed ends at once; later
  // ones watch only `extraFd`, so that a loop on a dead line does not spin.
  LineEvents wait(int extraFd, bool wantRoom, std::int64_t until) override;
  // Until the device holds nothing and the socket's send queue is empty, i.e. the server has
  // acknowledged every byte (it has them: the last ACK of a transfer can reach the serial line
  // after the socket is closed), or `deadline`. Linux gives no event for an empty send queue,
  // so it looks at SIOCOUTQ at growing intervals (1 ms doubling to 50 ms). Never discards.
  bool waitUntilSent(std::int64_t deadline) override;

  // The server never confirmed the speed (or never answered the negotiation at all, or
  // refused COM-PORT-OPTION); a raw TCP port's settings cannot be set.
  std::vector<std::string> notices() const override;

  // Why the line failed: "rfc2217://cradles:3001: Connection reset by peer", "...: closed by
  // the far end"; empty while it works.
  std::string failure() const override { return failure_; }
  // Failed within kEndedAtOnceBound of the connection, before any data but printable words
  // came: failure() is then told as explainEndedAtOnce() has it, the server's words quoted.
  bool endedAtOnce() const override { return endedAtOnce_; }
  // An RFC 2217 server that has sent anything at all since the connection; a raw TCP port's
  // server, which has nothing to say, always counts as heard.
  bool farEndHeard() const override { return !isRfc2217() || serverHeard_; }
  // takeTelnetEvents(), each as describe() words it.
  std::vector<std::string> takeEvents() override;

  // What the device adds to the seam.
  // The negotiation, com-port answers and notifications since the last call, oldest first.
  // At most kMostEventsKept wait to be taken; beyond that the oldest are dropped (and one
  // kIgnored event says how many), so a chatty server costs no memory nobody takes.
  std::vector<TelnetEvent> takeTelnetEvents();
  const NetworkAddress& address() const { return address_; }
  // The connection's socket, for a test or a measurement that looks at the kernel's side of
  // it; the bytes move through the calls above only.
  int socket() const { return socket_.get(); }

  static constexpr std::size_t kMostEventsKept = 1024;

 private:
  friend NetworkLineOpening openNetworkLine(const NetworkAddress& address);

  NetworkLine(const NetworkAddress& address, UniqueFd socket);

  enum class SocketRead { kTookSome, kNothing, kEnded };
  // One recv() from the socket; its data to received_ (through the session), its commands
  // answered, its events kept. kEnded once the line has failed.
  SocketRead readSegment();
  // Sends what the session has queued for the server (answers, com-port commands).
  void sendCommands();
  void noteSendResult(int error);
  void noteFailure(const char* step, int error);
  void keepEvents();
  // Counts the Telnet command bytes of a segment; fails the line when a server sends more in
  // a second than any serial line's server would.
  void countCommandBytes(std::size_t count);
  // A raw TCP port's first bytes: a Telnet server's negotiation fails the line, saying so.
  bool failsAsTelnetServer(std::span<const std::uint8_t> bytes);
  // Reads and answers until `done()` holds, the line fails, a stop is asked for, or
  // kServerAnswerBound passes; whether `done()` held.
  template <typename Done>
  bool awaitServer(Done done);
  bool holdsReceivedData() const { return receivedStart_ < received_.size(); }
  bool isRfc2217() const { return session_ != nullptr; }

  NetworkAddress address_;
  std::string name_;
  UniqueFd socket_;
  std::unique_ptr<Rfc2217Session> session_;  // null for a raw TCP port
  SocketOutput output_;
  std::vector<std::uint8_t> commandsOut_;  // reused for what the session queues
  std::vector<std::uint8_t> segment_;      // one recv()'s room
  std::vector<std::uint8_t> received_;     // the line's data not yet read, from receivedStart_
  std::size_t receivedStart_ = 0;

  // The speed configure() asked for (0: never asked); and the answers to the commands it
  // waits for, by com-port code, since it last sent them.
  bool configured_ = false;
  timespec configuredAt_{};  // when configure() first asked the server
  long askedSpeed_ = 0;
  std::array<std::optional<std::uint32_t>, 5> formatAnswers_{};

  std::string failure_;
  const char* failureStep_ = "";  // "recv" or "send"
  int failureError_ = 0;
  bool failed_ = false;
  bool failureTold_ = false;  // read() or wait() has given the failure to the caller
  bool floodedWithCommands_ = false;
  bool rawDataSeen_ = false;  // a raw TCP port's first bytes have been looked at
  bool endedAtOnce_ = false;
  bool serverHeard_ = false;
  // The connection's start, and whether all its data so far is a server's words (printable
  // text, line ends); the first of them, to quote.
  timespec connectedAt_{};
  bool onlyWordsCame_ = true;
  std::vector<std::uint8_t> firstData_;
  void noteData(std::span<const std::uint8_t> data);

  timespec commandWindowStart_{};
  std::size_t commandBytesInWindow_ = 0;

  std::deque<TelnetEvent> events_;
  std::size_t eventsDropped_ = 0;
};

// Why a network port did not open: the step that failed ("address" for a port word that is
// not an address, "getaddrinfo", "connect", a "setsockopt ...", "recv" for a server that
// ended the connection during the negotiation), its errno (getaddrinfo's EAI_ code for that
// step; 0 for a malformed word or a close), and the whole reason for the user in the form a
// local port's has: the port word, the plain reason, the operation and the OS's text in
// brackets, what to do:
//   "rfc2217://192.168.1.20:3001: the connection was refused (connect: Connection refused);
//    is ser2net or the device server running there, on that port?"
struct NetworkOpenFailure {
  std::string step;
  int error = 0;
  std::string reason;
};

struct NetworkLineOpening {
  std::unique_ptr<NetworkLine> line;  // null when the port did not open
  NetworkOpenFailure failure;
};

// Opens the port a PAXLNK_COM<n> value names (isNetworkPortWord() holds for it): the address
// is read, the connection made (within kConnectBound) and, for rfc2217://, the negotiation
// begun and COM-PORT-OPTION's answer awaited for kServerAnswerBound at most (no answer is not
// a failure: notices() tells it). A stop signal during the connection's wait throws
// StopRequested (see connectTcp()); one during the negotiation's ends that wait early.
NetworkLineOpening openNetworkLine(std::string_view portWord);
NetworkLineOpening openNetworkLine(const NetworkAddress& address);

// A line that fails this soon after its connection, before it carried any data but the
// server's words, never worked (LineDevice::endedAtOnce): ser2net reports a serial device it
// cannot open within the first second or two, after the negotiation.
inline constexpr std::chrono::milliseconds kEndedAtOnceBound{3000};

}  // namespace paxlnk

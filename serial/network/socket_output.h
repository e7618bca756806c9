#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace paxlnk {

// What a network line has handed to its socket and the socket has not taken yet, in order.
//
// A network line takes a whole write at once (the services' queue counts it as handed over),
// but a socket whose send buffer is full takes only part of it; the rest waits here and goes
// out, in order, as the socket makes room. Two kinds of bytes wait: line data (raw, or on an
// RFC 2217 port with each 255 already doubled) and Telnet commands (negotiation answers,
// com-port commands). The difference matters when output is discarded: the data is dropped, the
// commands are not (a dropped SET-BAUDRATE would leave the line at the wrong speed), and a
// doubled 255 whose first half has left keeps its second half, or the server would read the
// next byte as a command.
//
// The socket is non-blocking; nothing here waits. A send that fails for good (the connection
// reset, EPIPE) gives its errno, and what was held is dropped: the line is gone.
class SocketOutput {
 public:
  enum class Kind {
    kRawData,      // line data as it goes on the line (a raw TCP port)
    kDoubledData,  // line data with each 255 doubled (an RFC 2217 port)
    kCommands,     // Telnet commands, never discarded
  };

  // Sends `bytes` at once as far as the socket takes them and keeps the rest. When bytes are
  // held already, the new ones go behind them, unsent, to keep the order. 0, or the errno of
  // a send that failed for good.
  int put(int socket, std::span<const std::uint8_t> bytes, Kind kind);
  // Sends what is held, as far as the socket takes it: 0, or the errno of a failed send.
  int flush(int socket);

  bool empty() const { return chunks_.empty(); }
  // The bytes held, commands included.
  std::size_t size() const { return size_; }

  // Drops the line data held, keeping the commands and the second half of a doubled 255 that
  // was half sent.
  void discardLineData();
  void clear();

 private:
  struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t sent = 0;
    Kind kind = Kind::kRawData;
  };
  // Sends from `bytes` until the socket takes no more: how many it took, or -errno.
  static long sendSome(int socket, std::span<const std::uint8_t> bytes);

  std::deque<Chunk> chunks_;
  std::size_t size_ = 0;
};

// How many bytes of a chunk of IAC-doubled line data must still be sent, after `sent` of them
// left, for the stream to stay whole when the rest is discarded: 1 when the sent part ends
// between the two halves of a doubled 255, else 0. (In doubled data every run of 255s has an
// even length and begins a pair, so an odd run at the end of the sent part is a pair cut in
// two.)
std::size_t bytesToFinishDoubling(std::span<const std::uint8_t> doubledData, std::size_t sent);

}  // namespace paxlnk

/*
 * Bytes go straight to the socket while nothing is held; once it takes only part, the write
 * becomes a chunk and later writes queue behind it until flush() empties the deque. size_ stays
 * the sum of the chunks' unsent bytes, so whatever sends, adds or drops a chunk must adjust both.
 * Only the front chunk can be partly sent.
 */
#include "serial/network/socket_output.h"

#include <sys/socket.h>

#include <cerrno>

#include "serial/network/telnet_codes.h"

namespace paxlnk {

long SocketOutput::sendSome(int socket, std::span<const std::uint8_t> bytes) {
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    // MSG_NOSIGNAL: a peer that reset the connection gives EPIPE here, not a SIGPIPE that
    // would end the program.
    const ssize_t n =
        ::send(socket, bytes.data() + taken, bytes.size() - taken, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      taken += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else if (errno != EINTR) {
      return -errno;
    }
  }
  return static_cast<long>(taken);
}

int SocketOutput::put(int socket, std::span<const std::uint8_t> bytes, Kind kind) {
  if (bytes.empty()) return 0;
  std::size_t taken = 0;
  if (chunks_.empty()) {
    const long sent = sendSome(socket, bytes);
    if (sent < 0) return static_cast<int>(-sent);
    taken = static_cast<std::size_t>(sent);
  }
  if (taken < bytes.size()) {
    // The sent bytes are copied too: discardLineData() looks back from `sent` to see whether a
    // pair of 255s was cut, which the unsent part alone cannot tell.
    chunks_.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), taken, kind});
    size_ += bytes.size() - taken;
  }
  return 0;
}

int SocketOutput::flush(int socket) {
  while (!chunks_.empty()) {
    Chunk& front = chunks_.front();
    const long sent = sendSome(socket, std::span(front.bytes).subspan(front.sent));
    if (sent < 0) {
      clear();
      return static_cast<int>(-sent);
    }
    front.sent += static_cast<std::size_t>(sent);
    size_ -= static_cast<std::size_t>(sent);
    if (front.sent < front.bytes.size()) return 0;  // the socket is full again
    chunks_.pop_front();
  }
  return 0;
}

void SocketOutput::discardLineData() {
  std::deque<Chunk> kept;
  size_ = 0;
  for (Chunk& chunk : chunks_) {
    if (chunk.kind == Kind::kCommands) {
      size_ += chunk.bytes.size() - chunk.sent;
      kept.push_back(std::move(chunk));
    } else if (chunk.kind == Kind::kDoubledData &&
               bytesToFinishDoubling(chunk.bytes, chunk.sent) > 0) {
      // Held as a command in the same place in the queue, so that a second discard cannot drop it.
      kept.push_back({{telnet::kIac}, 0, Kind::kCommands});
      size_ += 1;
    }
  }
  chunks_ = std::move(kept);
}

void SocketOutput::clear() {
  chunks_.clear();
  size_ = 0;
}

std::size_t bytesToFinishDoubling(std::span<const std::uint8_t> doubledData, std::size_t sent) {
  // For 65 255 255 255 255 with 4 sent, the run is 3 and the result 1; with 3 sent, it is 2 and
  // the result 0.
  std::size_t run = 0;
  while (run < sent && doubledData[sent - 1 - run] == telnet::kIac) ++run;
  return run % 2;
}

}  // namespace paxlnk

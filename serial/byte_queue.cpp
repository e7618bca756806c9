#include "serial/byte_queue.h"

#include <cstring>

namespace paxlnk {

bool ByteQueue::push(std::uint8_t byte) {
  if (full()) return false;
  if (tail_ == capacity()) compact();
  storage_[tail_++] = byte;
  return true;
}

std::uint8_t ByteQueue::pop() {
  std::uint8_t byte = storage_[head_];
  consume(1);
  return byte;
}

std::span<const std::uint8_t> ByteQueue::contents() const {
  return {storage_.data() + head_, size()};
}

void ByteQueue::consume(std::size_t n) {
  head_ += n;
  if (head_ == tail_) clear();  // an emptied queue starts again at the front: no copying
}

std::span<std::uint8_t> ByteQueue::freeSpace() {
  compact();
  return {storage_.data() + tail_, capacity() - tail_};
}

void ByteQueue::commit(std::size_t n) {
  tail_ += n;
}

// Moves the held bytes to the front. Only needed when the newest byte sits at the end while
// older ones have left, so it costs at most one copy per partial write or read.
void ByteQueue::compact() {
  if (head_ == 0) return;
  std::size_t held = size();
  std::memmove(storage_.data(), storage_.data() + head_, held);
  head_ = 0;
  tail_ = held;
}

}  // namespace paxlnk

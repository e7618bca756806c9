#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace paxlnk {

// A first-in first-out queue of bytes with a fixed capacity, kept in one contiguous run so that
// the whole content can be handed to one write() and the free room to one read().
class ByteQueue {
 public:
  explicit ByteQueue(std::size_t capacity) : storage_(capacity) {}

  std::size_t capacity() const { return storage_.size(); }
  std::size_t size() const { return tail_ - head_; }
  bool empty() const { return head_ == tail_; }
  bool full() const { return size() == capacity(); }

  // Appends one byte; false (and nothing stored) when the queue is full.
  bool push(std::uint8_t byte);
  // Removes and returns the oldest byte. The queue must not be empty.
  std::uint8_t pop();

  // The bytes held, oldest first.
  std::span<const std::uint8_t> contents() const;
  // Drops the n oldest bytes (n <= size()).
  void consume(std::size_t n);

  // All free room as one run behind the newest byte; commit() then takes the n bytes written
  // there into the queue.
  std::span<std::uint8_t> freeSpace();
  void commit(std::size_t n);

  void clear() { head_ = tail_ = 0; }

 private:
  void compact();

  std::vector<std::uint8_t> storage_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

}  // namespace paxlnk

/*
 * Checks a fixed-capacity byte queue that keeps bytes in arrival order and offers its free room as
 * one run, whether bytes enter singly through push or in bulk through freeSpace and commit.
 */
#include "serial/byte_queue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace paxlnk {
namespace {

std::vector<std::uint8_t> contentsOf(const ByteQueue& queue) {
  auto held = queue.contents();
  return {held.begin(), held.end()};
}

TEST(ByteQueueTest, KeepsOrderWhenOldBytesLeaveAndNewOnesWrapToTheFront) {
  ByteQueue queue(4);
  for (int byte : {1, 2, 3, 4}) EXPECT_TRUE(queue.push(static_cast<std::uint8_t>(byte)));
  EXPECT_FALSE(queue.push(5)) << "full";
  EXPECT_EQ(queue.pop(), 1);
  queue.consume(1);            // a partial write took 2
  EXPECT_TRUE(queue.push(5));  // the tail is at the end: held bytes move up
  EXPECT_TRUE(queue.push(6));
  EXPECT_FALSE(queue.push(7));
  EXPECT_EQ(contentsOf(queue), (std::vector<std::uint8_t>{3, 4, 5, 6}));
}

TEST(ByteQueueTest, FreeSpaceIsAllTheRoomInOneRun) {
  ByteQueue queue(8);
  queue.push(1);
  queue.push(2);
  queue.push(3);
  queue.pop();
  std::span<std::uint8_t> room = queue.freeSpace();
  // After three pushes and one pop, one slot is free in front of the two held bytes and five
  // behind them, so a single span of 8 - 2 = 6 needs the held bytes moved to the front.
  ASSERT_EQ(room.size(), 6u);
  const std::uint8_t arrived[] = {4, 5, 6};
  std::memcpy(room.data(), arrived, sizeof arrived);
  queue.commit(sizeof arrived);
  EXPECT_EQ(contentsOf(queue), (std::vector<std::uint8_t>{2, 3, 4, 5, 6}));

  queue.consume(5);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.freeSpace().size(), 8u);
}

}  // namespace
}  // namespace paxlnk

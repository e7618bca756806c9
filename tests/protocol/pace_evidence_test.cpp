// What a line's answers show of its pace: a pseudo-terminal is held to the pace it has shown,
// never to one it has not; a network port never to one.
#include <gtest/gtest.h>

#include <vector>

#include "serial/line_rules.h"

namespace paxlnk::testing {
namespace {

struct Answer {
  std::int64_t after;  // ns from the packet's queueing
  std::int64_t least;  // what the packet takes at the line's speed
  std::size_t bytes;
};

TEST(PaceEvidence, IsShownByPacedAnswersAndNeverAfterOneThatCameSooner) {
  const std::int64_t kPacket = 7'400'000;  // 85 bytes at 115200 bit/s
  const struct {
    const char* what;
    std::vector<Answer> answers;
    bool shown;
  } cases[] = {
      {"nothing yet", {}, false},
      {"one paced answer", {{kPacket + 50'000, kPacket, 85}}, false},
      {"two paced answers", {{kPacket + 50'000, kPacket, 85}, {kPacket, kPacket, 85}}, false},
      {"three paced answers",
       {{kPacket + 50'000, kPacket, 85},
        {kPacket, kPacket, 85},
        {kPacket + 1'800'000, kPacket, 85}},
       true},
      {"answers late by the machine's lateness alone",
       {{kPacket * 2, kPacket, 85},
        {kPacket * 3, kPacket, 85},
        {kPacket + 5'000'000, kPacket, 85},
        {kPacket * 2, kPacket, 85}},
       false},
      {"late ones among paced ones tell nothing",
       {{kPacket, kPacket, 85},
        {kPacket * 3, kPacket, 85},
        {kPacket, kPacket, 85},
        {kPacket + 10'000, kPacket, 85}},
       true},
      {"a program that answers at once",
       {{100'000, kPacket, 85}, {kPacket + 1, kPacket, 85}, {kPacket + 1, kPacket, 85}},
       false},
      {"one too soon after two paced: no pace after all",
       {{kPacket, kPacket, 85}, {kPacket, kPacket, 85}, {90'000, kPacket, 85}},
       false},
      {"answers to the termination tell nothing",
       {{100'000, 87'000, 1}, {100'000, 87'000, 4}, {60'000, 87'000, 4}},
       false},
      {"a speed not known tells nothing", {{1, 0, 85}, {1, 0, 85}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PaceEvidence pace;
    for (const Answer& a : c.answers) pace.answered(a.after, a.least, a.bytes);
    EXPECT_EQ(pace.shown(), c.shown);
  }
}

// Held to a shown pace, a pseudo-terminal's too-soon answer is too soon; before, none is.
TEST(PaceEvidence, MakesAnAnswerWindowOfAPseudoTerminal) {
  const LineTiming pty{LineKind::PseudoTerminal, 86'806, 0};
  PaceEvidence pace;
  EXPECT_FALSE(AnswerWindow(pty, &pace, 0, 0, 85).tooSoon(1'000'000));
  for (int answer = 0; answer < 3; ++answer) pace.answered(8'000'000, 7'378'510, 85);
  const AnswerWindow held(pty, &pace, 0, 0, 85);
  EXPECT_TRUE(held.tooSoon(1'000'000));
  EXPECT_FALSE(held.tooSoon(7'378'510));
  EXPECT_FALSE(AnswerWindow(pty, nullptr, 0, 0, 85).tooSoon(1'000'000)) << "no evidence kept";
}

// A network port is never held to a pace its answers seemed to show: its server may have held
// them back.
TEST(PaceEvidence, NeverMakesAnAnswerWindowOfANetworkPort) {
  const LineTiming network{LineKind::Network, 86'806, 0};
  PaceEvidence pace;
  for (int answer = 0; answer < 3; ++answer) pace.answered(5'000'000, 3'906'270, 45);
  ASSERT_TRUE(pace.shown());
  EXPECT_FALSE(AnswerWindow(network, &pace, 0, 0, 45).tooSoon(246'000));
}

}  // namespace
}  // namespace paxlnk::testing

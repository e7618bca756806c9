#include "protocol/failure_cause.h"

#include <gtest/gtest.h>

#include "protocol/transfer_outcome.h"

namespace paxlnk {
namespace {

// Every cause in the words every report of it uses; an end someone chose is no failure.
TEST(FailureCause, EachCauseHasItsWords) {
  using Cause = FailureCause;
  const struct {
    Cause cause;
    std::string words;
    bool failure;
  } cases[] = {
      {Cause::None, "", true},
      {Cause::Abandoned, "abandoned with Esc", false},
      {Cause::NoAnswer, "no answer in ten attempts of ten seconds", true},
      {Cause::Refused, "ten attempts in a row refused, the last \"Bad CRC\"", true},
      {Cause::FileFailed, "Bad CRC", true},
      {Cause::OutOfTurn,
       "the terminal answered ACK to no packet (right behind its NAK, or before the packet "
       "could reach it): it took part of a packet for a whole one, maybe for the end of the "
       "transfer",
       true},
      {Cause::LineLost, "the line was lost", true},
      {Cause::Stopped, "stopped by SIGTERM", false},
  };
  for (const auto& c : cases) {
    TransferOutcome outcome;
    outcome.cause = c.cause;
    outcome.lastStatus = "Bad CRC";
    outcome.stoppedHow = "by SIGTERM";
    SCOPED_TRACE(c.words);
    EXPECT_EQ(causeWords(outcome), c.words);
    EXPECT_EQ(isFailure(c.cause), c.failure);
  }
}

TEST(FailureCause, AFileIsToldByItsOwnErrorWhereTheReportHasNoOtherLine) {
  TransferOutcome outcome;
  outcome.fileFailed("the received file could not be created");
  EXPECT_EQ(causeWords(outcome), "the received file could not be created");
  EXPECT_EQ(causeWords(outcome, "cannot create DATA.TXT: No space left on device"),
            "cannot create DATA.TXT: No space left on device");
  // The file's error is for a file's failure only.
  outcome.cause = FailureCause::NoAnswer;
  EXPECT_EQ(causeWords(outcome, "cannot create DATA.TXT: No space left on device"),
            "no answer in ten attempts of ten seconds");
}

// A lost line is why the attempts found nothing; a stop ends the transfer whatever else it met.
TEST(FailureCause, TheProgramsCausesComeBeforeTheStages) {
  TransferOutcome outcome;
  outcome.attemptFailed("Bad CRC", true);
  outcome.stageFailed(false);
  ASSERT_EQ(outcome.cause, FailureCause::Refused);
  outcome.lineWasLost();
  EXPECT_EQ(outcome.cause, FailureCause::LineLost);
  outcome.stopped("with the station");
  outcome.lineWasLost();
  EXPECT_EQ(causeWords(outcome), "stopped with the station");
}

}  // namespace
}  // namespace paxlnk

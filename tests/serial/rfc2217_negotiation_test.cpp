// The Telnet option negotiation of the RFC 2217 client: what it asks for, how it answers each
// request, and that two programs can never keep answering each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/network/rfc2217_session.h"
#include "serial/network/telnet_codes.h"
#include "support/telnet_bytes.h"

namespace paxlnk::testing {
namespace {

using namespace telnet;
using Side = TelnetNegotiation::Side;

// A session past its opening requests, fed the server's bytes.
class NegotiationTest : public ::testing::Test {
 protected:
  NegotiationTest() {
    session_.start();
    Octets opening;
    session_.appendOutputTo(opening);
  }
  // What the session answers to `fromServer`; fails the test if it took data from it.
  Octets answerTo(const Octets& fromServer) {
    Octets data;
    session_.receive(fromServer, data);
    EXPECT_TRUE(data.empty()) << "negotiation must never come out as data";
    Octets answer;
    session_.appendOutputTo(answer);
    return answer;
  }
  Rfc2217Session session_;
};

TEST(NegotiationStartTest, AsksForComPortBinaryAndSuppressGoAheadBothWays) {
  Rfc2217Session session;
  session.start();
  Octets opening;
  session.appendOutputTo(opening);
  EXPECT_EQ(opening, joined({will(kComPortOption), will(kBinary), doOption(kBinary),
                             will(kSuppressGoAhead), doOption(kSuppressGoAhead)}));
  EXPECT_FALSE(session.comPortAgreed());
  EXPECT_FALSE(session.comPortRefused()) << "no answer yet";
}

struct Answer {
  const char* what;
  Octets request;
  Octets answer;
  friend void PrintTo(const Answer& c, std::ostream* os) { *os << c.what; }
};

class NegotiationAnswerTest : public NegotiationTest,
                              public ::testing::WithParamInterface<Answer> {};

TEST_P(NegotiationAnswerTest, AnswersAsTheRfcsSay) {
  EXPECT_EQ(answerTo(GetParam().request), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, NegotiationAnswerTest,
    ::testing::Values(
        // An echoing server would feed the computer its own answers.
        Answer{"ServerOffersToEcho", will(kEcho), dont(kEcho)},
        Answer{"ServerAsksUsToEcho", doOption(kEcho), wont(kEcho)},
        Answer{"UnknownOptionOffered", will(24), dont(24)},
        Answer{"UnknownOptionAskedFor", doOption(31), wont(31)},
        Answer{"Option255Offered", will(255), dont(255)},
        // Confirmations of what is already so are never answered (RFC 854).
        Answer{"ServerTellsUsNotToEcho", dont(kEcho), {}},
        Answer{"ServerWillNotEcho", wont(kEcho), {}}, Answer{"UnknownOptionDeclined", wont(24), {}},
        // Answers to our own requests complete them.
        Answer{"ServerAgreesToOurBinary", doOption(kBinary), {}},
        Answer{"ServerSendsBinary", will(kBinary), {}},
        Answer{"ServerAgreesToOurSuppressGoAhead", doOption(kSuppressGoAhead), {}},
        Answer{"ServerSuppressesGoAhead", will(kSuppressGoAhead), {}},
        Answer{"ServerTakesComPortCommands", doOption(kComPortOption), {}},
        Answer{"ServerRefusesOurBinary", dont(kBinary), {}},
        Answer{"ServerWillNotSendBinary", wont(kBinary), {}},
        // Not asked for, but accepted: RFC 2217 lets either side send SIGNATURE.
        Answer{"ServerOffersItsComPortSide", will(kComPortOption), doOption(kComPortOption)}),
    [](const auto& test) { return std::string(test.param.what); });

TEST_F(NegotiationTest, ARefusalGoesOutOnceHoweverOftenTheServerAsks) {
  EXPECT_EQ(answerTo(will(kEcho)), dont(kEcho));
  EXPECT_EQ(answerTo(will(kEcho)), Octets{}) << "TCP delivered the refusal; asking again is a loop";
  EXPECT_EQ(answerTo(joined({doOption(40), doOption(40), doOption(40)})), wont(40));
}

TEST_F(NegotiationTest, RepeatedAgreementIsNotAnswered) {
  // ser2net sends DO SUPPRESS-GO-AHEAD again after the client's WILL crossed its own.
  EXPECT_EQ(answerTo(joined({doOption(kSuppressGoAhead), doOption(kSuppressGoAhead), will(kBinary),
                             will(kBinary)})),
            Octets{});
  EXPECT_TRUE(session_.negotiation().enabled(Side::kOurs, kSuppressGoAhead));
  EXPECT_TRUE(session_.negotiation().enabled(Side::kServers, kBinary));
}

TEST_F(NegotiationTest, AnOptionTurnedOffIsAcknowledgedOnceAndMayComeBack) {
  answerTo(joined({doOption(kBinary), will(kBinary)}));
  EXPECT_EQ(answerTo(dont(kBinary)), wont(kBinary));
  EXPECT_EQ(answerTo(dont(kBinary)), Octets{});
  EXPECT_FALSE(session_.negotiation().enabled(Side::kOurs, kBinary));
  EXPECT_EQ(answerTo(doOption(kBinary)), will(kBinary)) << "a new request, not a loop";
  EXPECT_EQ(answerTo(wont(kBinary)), dont(kBinary));
  EXPECT_EQ(answerTo(will(kBinary)), doOption(kBinary));
}

TEST_F(NegotiationTest, Ser2netsGreetingGetsOnlyTheRefusalOfEcho) {
  EXPECT_EQ(answerTo(ser2netGreeting()), dont(kEcho));
  EXPECT_TRUE(session_.comPortAgreed());
  EXPECT_TRUE(session_.negotiation().enabled(Side::kOurs, kBinary));
  EXPECT_TRUE(session_.negotiation().enabled(Side::kServers, kBinary));
  EXPECT_TRUE(session_.negotiation().enabled(Side::kOurs, kSuppressGoAhead));
  EXPECT_TRUE(session_.negotiation().enabled(Side::kServers, kSuppressGoAhead));
  EXPECT_FALSE(session_.negotiation().enabled(Side::kServers, kEcho));
}

// Two sessions of this client's kind wired back to back settle in a few exchanges and then
// fall silent, whatever each asks for: no loop.
TEST(NegotiationLoopTest, TwoClientsFallSilent) {
  Rfc2217Session left;
  Rfc2217Session right;
  left.start();
  right.start();
  int exchanges = 0;
  Octets data;
  while (left.hasOutput() || right.hasOutput()) {
    ASSERT_LT(++exchanges, 5) << "the two sides keep answering each other";
    Octets fromLeft;
    Octets fromRight;
    left.appendOutputTo(fromLeft);
    right.appendOutputTo(fromRight);
    right.receive(fromLeft, data);
    left.receive(fromRight, data);
  }
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(left.negotiation().enabled(Side::kServers, kBinary));
  EXPECT_TRUE(right.negotiation().enabled(Side::kOurs, kBinary));
}

TEST_F(NegotiationTest, EachStepIsAnEventForTheTrace) {
  answerTo(will(kEcho));
  std::vector<std::string> lines;
  for (const TelnetEvent& event : session_.takeEvents()) lines.push_back(describe(event));
  EXPECT_EQ(lines, (std::vector<std::string>{"sent WILL COM-PORT-OPTION", "sent WILL BINARY",
                                             "sent DO BINARY", "sent WILL SUPPRESS-GO-AHEAD",
                                             "sent DO SUPPRESS-GO-AHEAD", "received WILL ECHO",
                                             "sent DONT ECHO"}));
  EXPECT_TRUE(session_.takeEvents().empty()) << "taken once";
}

}  // namespace
}  // namespace paxlnk::testing

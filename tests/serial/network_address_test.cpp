// The network port words: which PAXLNK_COM<n> values are network words at all, what a good
// one means, and what a wrong one is told.
#include "serial/network/network_address.h"

#include <gtest/gtest.h>

#include <string>

namespace paxlnk::testing {
namespace {

// Exercises the two entry points for port words: isNetworkPortWord only sorts a network word from
// a local device path, while parseNetworkAddress reads the word and gives either an address or a
// problem text. Good and bad words sit in two tables, each run row by row through a parameterized
// test, so a new case is one more row. Scheme case and host name length have tests of their own,
// because their expectations do not fit those tables.
TEST(NetworkPortWordTest, OnlyASchemeFollowedByTwoSlashesMakesANetworkWord) {
  for (const char* word : {"rfc2217://cradles:3001", "tcp://[::1]:3001", "socket://host:1",
                           "RFC2217://host:1", "rfc2217://"}) {
    EXPECT_TRUE(isNetworkPortWord(word)) << word;
  }
  // Local devices, including the relative and odd paths a user may give, stay paths.
  for (const char* path :
       {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI-if00-port0", "ttyS1", "./rfc2217://x",
        "/tmp/tcp://x", "://host:1", "1tcp://host:1", "rfc 2217://host:1", "tcp:/host:1", ""}) {
    // The near misses each break the scheme rule differently: a dot or slash ahead of the name, no
    // name at all, a leading digit, a space inside, or a single slash after the colon. The empty
    // word counts as a path too.
    EXPECT_FALSE(isNetworkPortWord(path)) << path;
  }
}

struct GoodWord {
  const char* word;
  NetworkProtocol protocol;
  const char* host;
  HostForm form;
  std::uint16_t port;
  // GoogleTest finds this friend by argument-dependent lookup and prints the parameter with it;
  // otherwise a failing row would show up as raw bytes.
  friend void PrintTo(const GoodWord& c, std::ostream* os) { *os << c.word; }
};

class GoodNetworkWordTest : public ::testing::TestWithParam<GoodWord> {};

TEST_P(GoodNetworkWordTest, ReadsProtocolHostAndPort) {
  const GoodWord& c = GetParam();
  const NetworkAddressReading reading = parseNetworkAddress(c.word);
  // Must be an ASSERT: the lines below dereference the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(reading.address.has_value()) << reading.problem;
  EXPECT_EQ(reading.address->protocol, c.protocol);
  EXPECT_EQ(reading.address->host, c.host);
  EXPECT_EQ(reading.address->hostForm, c.form);
  EXPECT_EQ(reading.address->port, c.port);
  // Holds only for rows whose scheme is in lower case, since word() writes it that way. For IPv6
  // rows it also proves that word() puts back the brackets missing from the host.
  EXPECT_EQ(reading.address->word(), c.word) << "the word reads back as written";
}

// Ports 1 and 65535 are the two ends of the accepted range. The zone after '%' and the trailing
// dot of a full DNS name must both survive in the host.
INSTANTIATE_TEST_SUITE_P(
    Words, GoodNetworkWordTest,
    ::testing::Values(GoodWord{"rfc2217://cradles:3001", NetworkProtocol::kRfc2217, "cradles",
                               HostForm::kName, 3001},
                      GoodWord{"tcp://192.168.1.20:4001", NetworkProtocol::kRawTcp, "192.168.1.20",
                               HostForm::kIPv4, 4001},
                      GoodWord{"rfc2217://[::1]:3001", NetworkProtocol::kRfc2217, "::1",
                               HostForm::kIPv6, 3001},
                      GoodWord{"tcp://[fe80::1%eth0]:1", NetworkProtocol::kRawTcp, "fe80::1%eth0",
                               HostForm::kIPv6, 1},
                      GoodWord{"rfc2217://stock-room.example.org.:65535", NetworkProtocol::kRfc2217,
                               "stock-room.example.org.", HostForm::kName, 65535},
                      GoodWord{"rfc2217://localhost:2000", NetworkProtocol::kRfc2217, "localhost",
                               HostForm::kName, 2000}));

struct BadWord {
  const char* word;
  const char* problem;
  friend void PrintTo(const BadWord& c, std::ostream* os) { *os << c.word; }
};

class BadNetworkWordTest : public ::testing::TestWithParam<BadWord> {};

TEST_P(BadNetworkWordTest, NamesThePartThatIsWrongAndShowsTheForm) {
  const BadWord& c = GetParam();
  const NetworkAddressReading reading = parseNetworkAddress(c.word);
  EXPECT_FALSE(reading.address.has_value());
  // Compares the whole text, so any change of wording in the parser needs the same change in the
  // rows. The closing example follows the word: a tcp word gets a tcp example, and a host written
  // as IPv6 gets [::1] in place of 192.168.1.20.
  EXPECT_EQ(reading.problem, c.problem);
}

// Ports 0 and 65536 lie just outside the range, and 65536 would wrap to 0 in 16 bits. The
// twenty-digit port does not fit even in 64 bits, yet must still be reported as out of range with
// its digits intact. "-1" is refused earlier, as no number.
INSTANTIATE_TEST_SUITE_P(
    Words, BadNetworkWordTest,
    ::testing::Values(
        BadWord{"rfc2217://cradles",
                "rfc2217://cradles: no port after the host; write it as rfc2217://HOST:PORT, "
                "e.g. rfc2217://192.168.1.20:3001"},
        BadWord{"tcp://cradles:",
                "tcp://cradles:: no port after the host; write it as tcp://HOST:PORT, e.g. "
                "tcp://192.168.1.20:3001"},
        BadWord{"rfc2217://:3001",
                "rfc2217://:3001: no host before the port; write it as rfc2217://HOST:PORT, "
                "e.g. rfc2217://192.168.1.20:3001"},
        BadWord{"rfc2217://",
                "rfc2217://: no host and port after rfc2217://; write it as "
                "rfc2217://HOST:PORT, e.g. rfc2217://192.168.1.20:3001"},
        BadWord{"rfc2217://cradles:30a1",
                "rfc2217://cradles:30a1: the port \"30a1\" is not a number; write it as "
                "rfc2217://HOST:PORT, e.g. rfc2217://192.168.1.20:3001"},
        BadWord{"rfc2217://cradles:0",
                "rfc2217://cradles:0: the port 0 is outside 1..65535; write it as "
                "rfc2217://HOST:PORT, e.g. rfc2217://192.168.1.20:3001"},
        BadWord{"rfc2217://cradles:65536",
                "rfc2217://cradles:65536: the port 65536 is outside 1..65535; write it as "
                "rfc2217://HOST:PORT, e.g. rfc2217://192.168.1.20:3001"},
        BadWord{"rfc2217://cradles:99999999999999999999",
                "rfc2217://cradles:99999999999999999999: the port 99999999999999999999 is "
                "outside 1..65535; write it as rfc2217://HOST:PORT, e.g. "
                "rfc2217://192.168.1.20:3001"},
        BadWord{"rfc2217://cradles:-1",
                "rfc2217://cradles:-1: the port \"-1\" is not a number; write it as "
                "rfc2217://HOST:PORT, e.g. rfc2217://192.168.1.20:3001"},
        BadWord{"rfc2217://::1:3001",
                "rfc2217://::1:3001: an IPv6 address goes in brackets; write it as "
                "rfc2217://HOST:PORT, e.g. rfc2217://[::1]:3001"},
        BadWord{"rfc2217://[::1:3001",
                "rfc2217://[::1:3001: the IPv6 address has no closing bracket; write it as "
                "rfc2217://HOST:PORT, e.g. rfc2217://[::1]:3001"},
        BadWord{"rfc2217://[::g]:3001",
                "rfc2217://[::g]:3001: [::g] is not an IPv6 address; write it as "
                "rfc2217://HOST:PORT, e.g. rfc2217://[::1]:3001"},
        BadWord{"rfc2217://[::1]",
                "rfc2217://[::1]: no port after the host; write it as rfc2217://HOST:PORT, "
                "e.g. rfc2217://[::1]:3001"},
        BadWord{"rfc2217://[::1]3001",
                "rfc2217://[::1]3001: a colon must come between the host and the port; write "
                "it as rfc2217://HOST:PORT, e.g. rfc2217://[::1]:3001"},
        // A numeric host that is not an address never goes to the name resolver.
        BadWord{"tcp://192.168.1.300:3001",
                "tcp://192.168.1.300:3001: 192.168.1.300 is not an IPv4 address; write it as "
                "tcp://HOST:PORT, e.g. tcp://192.168.1.20:3001"},
        BadWord{"tcp://10.1.2:3001",
                "tcp://10.1.2:3001: 10.1.2 is not an IPv4 address; write it as tcp://HOST:PORT, "
                "e.g. tcp://192.168.1.20:3001"},
        BadWord{"rfc2217://user@cradles:3001",
                "rfc2217://user@cradles:3001: the host \"user@cradles\" holds '@', which no "
                "host name has; write it as rfc2217://HOST:PORT, e.g. "
                "rfc2217://192.168.1.20:3001"},
        BadWord{"rfc2217://stock..room:3001",
                "rfc2217://stock..room:3001: the host \"stock..room\" has an empty part between "
                "dots; write it as rfc2217://HOST:PORT, e.g. rfc2217://192.168.1.20:3001"},
        BadWord{"rfc2217://cradles:3001/ttyS0",
                "rfc2217://cradles:3001/ttyS0: nothing may follow the port, and \"/ttyS0\" "
                "does; write it as rfc2217://HOST:PORT, e.g. rfc2217://192.168.1.20:3001"},
        BadWord{"rfc2217://cradles:3001?logging=debug",
                "rfc2217://cradles:3001?logging=debug: nothing may follow the port, and "
                "\"?logging=debug\" does; write it as rfc2217://HOST:PORT, e.g. "
                "rfc2217://192.168.1.20:3001"},
        BadWord{"socket://cradles:3001",
                "socket://cradles:3001: \"socket\" is not a kind of port PAXLNK knows; write "
                "rfc2217://HOST:PORT for an RFC 2217 server or tcp://HOST:PORT for a raw TCP "
                "port, e.g. rfc2217://192.168.1.20:3001"}));

// These words cannot join the GoodWord rows, where word() must equal the input: here the scheme
// comes back in lower case, so the expected text is a separate field.
TEST(NetworkSchemeTest, IsCaseInsensitiveAndReadsBackInLowerCase) {
  const struct {
    const char* word;
    NetworkProtocol protocol;
    const char* readsBack;
  } cases[] = {{"RFC2217://cradles:3001", NetworkProtocol::kRfc2217, "rfc2217://cradles:3001"},
               {"Rfc2217://[::1]:1", NetworkProtocol::kRfc2217, "rfc2217://[::1]:1"},
               {"TCP://10.0.0.1:4001", NetworkProtocol::kRawTcp, "tcp://10.0.0.1:4001"}};
  for (const auto& c : cases) {
    const NetworkAddressReading reading = parseNetworkAddress(c.word);
    // The cases share one test, so the word is streamed to tell which one failed; a failure here
    // also skips the cases after it.
    ASSERT_TRUE(reading.address.has_value()) << c.word << ": " << reading.problem;
    EXPECT_EQ(reading.address->protocol, c.protocol) << c.word;
    EXPECT_EQ(reading.address->word(), c.readsBack);
  }
}

TEST(BadNetworkWordLengthTest, AHostNameOverTheDnsLimitsIsRefused) {
  // One character over the 63 that DNS allows between dots.
  const std::string longLabel(64, 'a');
  // Searches for a piece of the message, so the long name need not be repeated; an empty problem
  // would fail as well.
  EXPECT_NE(parseNetworkAddress("tcp://" + longLabel + ".example:1")
                .problem.find("has a part longer than 63 characters between dots"),
            std::string::npos);
  // Each turn adds nine characters, so the loop ends at 29 * 9 = 261. The parts stay eight letters
  // long, which leaves the total length as the only limit broken.
  std::string longName;
  while (longName.size() < 254) longName += "abcdefgh.";
  EXPECT_NE(parseNetworkAddress("tcp://" + longName + "org:1")
                .problem.find("the host name is longer than 253 characters"),
            std::string::npos);
}

}  // namespace
}  // namespace paxlnk::testing

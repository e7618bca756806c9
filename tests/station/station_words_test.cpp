// The words of `paxlnk STATION WORD ...`: read strictly, since nobody watches a station start.
#include "station/station_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace paxlnk {
namespace {

TEST(StationWords, PortsWithTheirSpeeds) {
  const struct {
    std::vector<std::string> words;
    std::vector<StationPort> ports;
  } cases[] = {
      {{"1"}, {{1, 19200}}},
      {{"1", "2", "3", "4:9600"}, {{1, 19200}, {2, 19200}, {3, 19200}, {4, 9600}}},
      {{"99:115200", "7:300"}, {{99, 115200}, {7, 300}}},
      {{"03:019200"}, {{3, 19200}}},  // leading zeros say nothing else
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readStationPorts(c.words), c.ports) << ::testing::PrintToString(c.words);
  }
}

TEST(StationWords, AnythingElseAsksForTheUsageText) {
  const std::vector<std::vector<std::string>> cases = {
      {},  // no port at all
      {"0"},
      {"100"},  // beyond 1 to 99
      {"3:"},
      {"3:x"},
      {"x"},
      {"3:9600:1"},
      {"+3"},
      {"-3"},
      {" 3"},
      {"3 "},
      {"3.0"},
      {"3e0"},
      {"0x3"},
      {":9600"},
      {""},
      {"3x"},      // read leniently, 3
      {"3:9601"},  // no line runs at that speed
      {"3:-9600"},
      {"3:99999999999999999999"},
      {"1", "2", "1"},  // a port named twice
      {"4", "4:9600"},  // ... whatever its speeds
  };
  for (const auto& words : cases) {
    EXPECT_EQ(readStationPorts(words), std::nullopt) << ::testing::PrintToString(words);
    EXPECT_FALSE(readStationWords(words).fault.empty()) << ::testing::PrintToString(words);
  }
}

// The one line on stderr names the word at fault and what is wrong with it.
TEST(StationWords, TheFaultNamesTheWord) {
  const struct {
    std::vector<std::string> words;
    const char* fault;
  } cases[] = {
      {{}, "STATION needs at least one port (STATION 1 2 3:9600)"},
      {{"1", "100"}, "STATION: 100 is not a port number from 1 to 99"},
      {{"x"}, "STATION: x is not a port number from 1 to 99"},
      {{"3:9601"}, "STATION: 3:9601: 9601 is not a speed the serial lines run at"},
      {{"4", "2", "4:9600"}, "STATION: 4:9600 names port 4 a second time"},
      {{"1", "2"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readStationWords(c.words).fault, c.fault) << ::testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace paxlnk

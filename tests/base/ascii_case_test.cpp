// The verb is read in ASCII letter case, whatever the C library's locale says about case.
#include "base/ascii_case.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_directory.h"

namespace paxlnk {
namespace {

// The process in a Turkish locale, built for the test with localedef (toupper('i') is then
// not 'I'); the C locale again afterwards.
class TurkishLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string build =
        "localedef -i tr_TR -f UTF-8 " + (directory_ / "tr_TR.UTF-8") + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build tr_TR.UTF-8 here";
    ::setenv("LOCPATH", directory_.path().c_str(), 1);
    if (::setlocale(LC_CTYPE, "tr_TR.UTF-8") == nullptr) GTEST_SKIP() << "tr_TR.UTF-8 not loaded";
  }
  void TearDown() override {
    ::setlocale(LC_CTYPE, "C");
    ::unsetenv("LOCPATH");
  }
  const testing::TempDirectory directory_{"locale"};
};

TEST_F(TurkishLocale, VerbsAreUpperCasedInAsciiOnly) {
  ASSERT_NE(std::toupper('i'), 'I') << "the locale would not show the fault";
  const struct {
    const char* typed;
    const char* read;
  } cases[] = {
      {"receive", "RECEIVE"},
      {"Transmit", "TRANSMIT"},
      {"tRaNsMiT", "TRANSMIT"},
      {"R\xC4\xB1"
       "ceive",
       "R\xC4\xB1"
       "CEIVE"},  // a dotless i stays what it is
      {"recei\xCC\x87ve", "RECEI\xCC\x87VE"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(asciiUpperCase(c.typed), c.read) << c.typed;
}

}  // namespace
}  // namespace paxlnk

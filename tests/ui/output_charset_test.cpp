// Which charset the screen goes out in: PAXLNK_CHARSET, else the locale's codeset or name.
#include "ui/output_charset.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <map>
#include <string>

namespace paxlnk {
namespace {

// The locales this machine has for certain (C, POSIX, C.UTF-8) and names that no system
// installs, which go by what they say.
TEST(OutputCharsetTest, TheLocaleDecidesByItsCodesetOrWhenMissingByItsName) {
  // For a name not installed, the part after the dot decides: letter case, a missing hyphen and a
  // suffix such as @euro make no difference. UTF-16 does not pass for UTF-8, and a name without a
  // codeset gets the line set.
  const struct {
    const char* locale;
    OutputCharset expected;
  } cases[] = {
      {"C", OutputCharset::DecGraphics},     {"POSIX", OutputCharset::DecGraphics},
      {"C.UTF-8", OutputCharset::Utf8},      {"C.utf8", OutputCharset::Utf8},
      {"xx_NO.UTF-8", OutputCharset::Utf8},  {"xx_NO.utf8@euro", OutputCharset::Utf8},
      {"xx_NO.Utf-8", OutputCharset::Utf8},  {"xx_NO.ISO-8859-1", OutputCharset::DecGraphics},
      {"xx_NO", OutputCharset::DecGraphics}, {"xx_NO.UTF-16", OutputCharset::DecGraphics},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charsetForLocale(c.locale), c.expected) << c.locale;
  }
}

TEST(OutputCharsetTest, LookingAtTheLocaleLeavesTheProgramsOwnLocaleAlone) {
  // With a null name setlocale() only reports. Its string may be overwritten by a later call, so
  // it is copied before the function under test runs.
  const std::string before = ::setlocale(LC_ALL, nullptr);
  charsetForLocale("C.UTF-8");
  EXPECT_EQ(::setlocale(LC_ALL, nullptr), before);
}

using Environment = std::map<std::string, std::string>;

// Plays the environment from a map, with null for a name that is not in it, as getenv() does. The
// pointers handed out point into the map's own strings, so the map must outlive the call.
CharsetChoice choiceIn(const Environment& environment) {
  return chooseOutputCharset([&](const char* name) -> const char* {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  });
}

TEST(OutputCharsetTest, LcAllThenLcCtypeThenLangAndPaxlnkCharsetOverAll) {
  const struct {
    // An empty value counts as unset: with LC_ALL and LC_CTYPE empty, LANG decides, and an empty
    // PAXLNK_CHARSET leaves the choice to the locale. Otherwise the first variable set wins even
    // when a later one says UTF-8, as with LC_ALL=POSIX.
    Environment environment;
    OutputCharset expected;
  } cases[] = {
      {{}, OutputCharset::DecGraphics},
      {{{"LANG", "C.UTF-8"}}, OutputCharset::Utf8},
      {{{"LANG", "C.UTF-8"}, {"LC_CTYPE", "C"}}, OutputCharset::DecGraphics},
      {{{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, OutputCharset::Utf8},
      {{{"LC_ALL", "POSIX"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}},
       OutputCharset::DecGraphics},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, OutputCharset::Utf8},
      {{{"LANG", "C"}, {"PAXLNK_CHARSET", "utf8"}}, OutputCharset::Utf8},
      {{{"LANG", "C.UTF-8"}, {"PAXLNK_CHARSET", "vt100"}}, OutputCharset::DecGraphics},
      {{{"LANG", "C.UTF-8"}, {"PAXLNK_CHARSET", "ASCII"}}, OutputCharset::Ascii},
      {{{"LANG", "C.UTF-8"}, {"PAXLNK_CHARSET", ""}}, OutputCharset::Utf8},
  };
  for (const auto& c : cases) {
    std::string described;
    for (const auto& [name, value] : c.environment) described += name + "=" + value + " ";
    const CharsetChoice choice = choiceIn(c.environment);
    EXPECT_EQ(choice.charset, c.expected) << described;
    // An empty PAXLNK_CHARSET must not be reported as an unknown one.
    EXPECT_EQ(choice.warning, "") << described;
  }
}

TEST(OutputCharsetTest, AnUnknownPaxlnkCharsetIsReportedAndTheLocaleDecides) {
  // The bad value does not stop the choice: LANG still gives utf8, and the warning names both the
  // value refused and the charset used in its place.
  const CharsetChoice choice = choiceIn({{"LANG", "C.UTF-8"}, {"PAXLNK_CHARSET", "latin1"}});
  EXPECT_EQ(choice.charset, OutputCharset::Utf8);
  EXPECT_EQ(choice.warning,
            "PAXLNK_CHARSET=latin1 is not utf8, vt100 or ascii; the locale chose utf8");
}

}  // namespace
}  // namespace paxlnk

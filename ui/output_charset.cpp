/*
 * Picks the character set for the screen's output from the environment. The locale's name leads to
 * a codeset and so to UTF-8 or the DEC set; a charset named in PAXLNK_CHARSET overrides that.
 * Plain ASCII comes only from that variable, never from a locale.
 */
#include "ui/output_charset.h"

#include <langinfo.h>
#include <locale.h>

#include "base/ascii_case.h"

namespace paxlnk {
namespace {

// "en_US.UTF-8", "de_DE.utf8", "C.UTF-8@euro": the codeset part says UTF-8.
bool nameSaysUtf8(const std::string& localeName) {
  const std::string lower = asciiLowerCase(localeName);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

const char* charsetName(OutputCharset charset) {
  switch (charset) {
    case OutputCharset::Utf8:
      return "utf8";
    case OutputCharset::DecGraphics:
      return "vt100";
    case OutputCharset::Ascii:
      return "ascii";
  }
  return "";
}

}  // namespace

std::optional<OutputCharset> charsetNamed(std::string_view name) {
  const std::string lower = asciiLowerCase(name);
  if (lower == "utf8" || lower == "utf-8") return OutputCharset::Utf8;
  if (lower == "vt100") return OutputCharset::DecGraphics;
  if (lower == "ascii") return OutputCharset::Ascii;
  return std::nullopt;
}

std::string characterLocaleName(const EnvironmentLookup& lookup) {
  // An empty variable counts as unset, so LC_ALL="" with LANG=de_DE.utf8 gives "de_DE.utf8".
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = lookup(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

OutputCharset charsetForLocale(const std::string& localeName) {
  // A locale object of its own, so that nothing else in the program changes with it.
  locale_t locale = ::newlocale(LC_CTYPE_MASK, localeName.c_str(), locale_t{});
  if (locale == locale_t{}) {
    return nameSaysUtf8(localeName) ? OutputCharset::Utf8 : OutputCharset::DecGraphics;
  }
  // Copied into a string before freelocale(), since the text nl_langinfo_l() returns may not
  // outlive the locale object.
  const std::string codeset = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  return codeset == "UTF-8" ? OutputCharset::Utf8 : OutputCharset::DecGraphics;
}

CharsetChoice chooseOutputCharset(const EnvironmentLookup& lookup) {
  CharsetChoice choice;
  // Worked out even when a charset is forced, because an unknown name falls back to it and the
  // warning names it. PAXLNK_CHARSET=latin1 in a UTF-8 locale gives Utf8 and a warning ending in
  // "utf8".
  const OutputCharset byLocale = charsetForLocale(characterLocaleName(lookup));
  const char* forced = lookup("PAXLNK_CHARSET");
  if (forced == nullptr || *forced == '\0') {
    choice.charset = byLocale;
  } else if (std::optional<OutputCharset> named = charsetNamed(forced)) {
    choice.charset = *named;
  } else {
    choice.charset = byLocale;
    choice.warning = std::string("PAXLNK_CHARSET=") + forced +
                     " is not utf8, vt100 or ascii; the locale chose " + charsetName(byLocale);
  }
  return choice;
}

}  // namespace paxlnk

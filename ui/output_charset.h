#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"

namespace paxlnk {

// What the terminal is sent for the screen's code page 437 glyphs.
enum class OutputCharset {
  Utf8,         // every glyph in UTF-8
  DecGraphics,  // box lines and the shade from the DEC special graphics set, the rest in ASCII
  Ascii,        // plain ASCII look-alikes only
};

// The charset PAXLNK_CHARSET names ("utf8", "vt100", "ascii", in any ASCII letter case);
// nothing for any other value.
std::optional<OutputCharset> charsetNamed(std::string_view name);

// The name of the locale that decides the character type, as the C library finds it: LC_ALL,
// else LC_CTYPE, else LANG (the first that is set and not empty), else "C".
std::string characterLocaleName(const EnvironmentLookup& lookup);

// UTF-8 when the locale's codeset is UTF-8, else the DEC set. A locale that is not installed
// goes by its name: one that says UTF-8 or utf8 is taken as UTF-8. The program's own locale
// (the C library's setlocale state) is neither read nor changed.
OutputCharset charsetForLocale(const std::string& localeName);

struct CharsetChoice {
  OutputCharset charset = OutputCharset::Utf8;
  std::string warning;  // a PAXLNK_CHARSET that names no charset; empty otherwise
};

// PAXLNK_CHARSET when it names a charset, else the locale's choice.
CharsetChoice chooseOutputCharset(const EnvironmentLookup& lookup = processEnvironment);

}  // namespace paxlnk

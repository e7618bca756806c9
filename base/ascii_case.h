#pragma once

#include <string>
#include <string_view>

namespace paxlnk {

// The text with the ASCII letters a to z upper-cased (or A to Z lower-cased) and every other
// byte as it was, whatever the locale: in a Turkish one toupper('i') is not 'I', and a verb,
// a charset name or a device's text must not depend on that.
std::string asciiUpperCase(std::string_view text);
std::string asciiLowerCase(std::string_view text);

}  // namespace paxlnk

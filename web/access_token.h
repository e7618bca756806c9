#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace paxlnk::web {

// The secret a status server on an address other than loopback asks every request for, read
// from PAXLNK_STATION_HTTP_TOKEN_FILE: a regular file of the station's own user that no one
// else may read or write (mode 0600 or 0400), holding one token of 16 to 256 printable
// characters (a trailing newline is not part of it). None, with why, otherwise.
std::optional<std::string> readAccessToken(const std::string& path, std::string& error);

// Whether `given` is `token`, in a time that depends only on the token's length, never on
// where the two first differ.
bool sameToken(std::string_view given, std::string_view token);

}  // namespace paxlnk::web

/*
 * Loads the secret that requests must present and compares a presented one with it.
 * readAccessToken() opens the file, checks the open descriptor rather than the path, reads it,
 * strips one line ending and tests length and characters. `error` doubles as the failure flag
 * between these steps, so the caller must pass it in empty: text already there makes a good file
 * fail.
 */
#include "web/access_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace paxlnk::web {
namespace {

constexpr std::size_t kShortest = 16;
constexpr std::size_t kLongest = 256;

}  // namespace

std::optional<std::string> readAccessToken(const std::string& path, std::string& error) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, so the
  // regular-file check is reached; O_NOFOLLOW refuses a symbolic link as the last path component.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  std::string content;
  if (::fstat(fd, &status) != 0) {
    error = "cannot look at " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    error = path + " is not a regular file";
  } else if (status.st_uid != ::geteuid()) {
    error = path + " belongs to another user than the station's";
  } else if ((status.st_mode & 077) != 0) {
    error = path + " may be read or written by others than the station's user (chmod 600 it)";
  } else if (status.st_size > static_cast<off_t>(kLongest + 2)) {
    error = path + " holds more than one token";
  } else {
    // One byte more than the size check lets by (256 + CR + LF = 258): a file that grew since then
    // gives 259 bytes, and at least 257 remain after stripping, too long below.
    char buffer[kLongest + 3];
    ssize_t n;
    do {
      n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
    } else {
      content.assign(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!error.empty()) return std::nullopt;
  if (content.ends_with("\n")) content.pop_back();
  if (content.ends_with("\r")) content.pop_back();
  if (content.size() < kShortest || content.size() > kLongest) {
    error = path + " must hold one token of 16 to 256 characters";
    return std::nullopt;
  }
  for (unsigned char c : content) {
    if (c <= 0x20 || c >= 0x7F) {
      error = path + " must hold one token of printable characters, without spaces";
      return std::nullopt;
    }
  }
  return content;
}

bool sameToken(std::string_view given, std::string_view token) {
  // Every byte of the token is compared, against the given one's or against itself past the
  // given one's end, and the lengths' difference counts too.
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Past the end of `given` the token byte's complement is used, so the XOR gives 0xFF there;
    // the OR keeps a difference once found.
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i])
                                             : static_cast<unsigned char>(~token[i]);
    difference |= a ^ static_cast<unsigned char>(token[i]);
  }
  // The compiler may not shorten the loop: `difference` is read once, at the end.
  volatile unsigned result = difference;
  return result == 0;
}

}  // namespace paxlnk::web

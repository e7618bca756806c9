#include "station/journal_stream.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace paxlnk {
namespace {

template <typename Number>
bool readNumber(std::string_view text, Number& value) {
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && failure == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool isJournalStream(const char* journalStream, const struct stat& output) {
  if (journalStream == nullptr) return false;
  const std::string_view text(journalStream);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long device = 0, inode = 0;
  if (!readNumber(text.substr(0, colon), device) || !readNumber(text.substr(colon + 1), inode)) {
    return false;
  }
  return device == output.st_dev && inode == output.st_ino;
}

bool stdoutIsJournal() {
  struct stat output {};
  if (::fstat(STDOUT_FILENO, &output) != 0) return false;
  return isJournalStream(std::getenv("JOURNAL_STREAM"), output);
}

}  // namespace paxlnk

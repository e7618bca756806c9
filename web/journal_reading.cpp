/*
 * Reads the station's journal back, one flat JSON object a line, and finds arrivals in it.
 * readJournal splits the file into lines, readJournalLine parses each through a Reader, and the
 * caller's function decides whether to go on. arrivalsOn and journalHasArrival are built on that:
 * one collects the "received" events of a local day, the other looks for one path. A line that
 * does not parse is passed over without an error, and each call reads the file from its start,
 * with nothing kept between calls.
 */
#include "web/journal_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "station/station_folders.h"
#include "station/station_model.h"
#include "web/station_status.h"

namespace paxlnk::web {
namespace {

// A station's line is well under this; anything longer is not one of its lines.
constexpr std::size_t kLongestLine = 64 * 1024;

// A single forward pass over one line: at_ moves past what was read and never beyond the end. It
// refers to the caller's string, which must outlive it.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  std::optional<std::map<std::string, std::string>> object() {
    std::map<std::string, std::string> fields;
    space();
    if (!take('{')) return std::nullopt;
    space();
    if (take('}')) return end(fields);
    for (;;) {
      std::string name;
      space();
      if (!string(name)) return std::nullopt;
      space();
      if (!take(':')) return std::nullopt;
      space();
      std::string value;
      bool present = true;
      if (peek() == '"') {
        if (!string(value)) return std::nullopt;
      } else if (text_.compare(at_, 4, "null") == 0) {
        at_ += 4;
        present = false;
      } else if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
        value = text_[at_] == 't' ? "true" : "false";
        at_ += value.size();
      } else if (!number(value)) {
        return std::nullopt;
      }
      // A null is not stored, so callers see it as a missing field. A repeated name keeps its
      // later value.
      if (present) fields[name] = value;
      space();
      if (take('}')) return end(fields);
      if (!take(',')) return std::nullopt;
    }
  }

 private:
  std::optional<std::map<std::string, std::string>> end(std::map<std::string, std::string>& f) {
    space();
    // Anything but white space after the closing brace makes the whole line unreadable, such as
    // two objects run together.
    if (at_ != text_.size()) return std::nullopt;
    return std::move(f);
  }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  void space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n') ++at_;
  }
  bool number(std::string& value) {
    const std::size_t from = at_;
    while (at_ < text_.size() && std::strchr("+-.eE0123456789", text_[at_]) != nullptr) ++at_;
    value = text_.substr(from, at_ - from);
    return !value.empty();
  }
  bool string(std::string& value) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        value += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          value += e;
          break;
        case 'b':
          value += '\b';
          break;
        case 'f':
          value += '\f';
          break;
        case 'n':
          value += '\n';
          break;
        case 'r':
          value += '\r';
          break;
        case 't':
          value += '\t';
          break;
        case 'u': {
          // The station writes \u only for the control bytes below 0x20 and DEL.
          if (at_ + 4 > text_.size() || text_.compare(at_, 2, "00") != 0) return false;
          const std::string hex = text_.substr(at_ + 2, 2);
          if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
          value += static_cast<char>(std::stoi(hex, nullptr, 16));
          at_ += 4;
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

// The time of an ISO UTC text "2027-01-03T14:05:09Z".
std::optional<WallTime> isoTime(const std::string& text) {
  std::tm parts{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  // timegm takes the parts as UTC; mktime would shift them by the machine's time zone.
  return std::chrono::system_clock::from_time_t(::timegm(&parts));
}

std::string twoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// A missing field, a text without a leading number and one too large for a long all give 0.
long numberOr(const std::map<std::string, std::string>& fields, const char* name) {
  const auto found = fields.find(name);
  if (found == fields.end()) return 0;
  try {
    return std::stol(found->second);
  } catch (const std::exception&) {
    return 0;
  }
}

std::string textOf(const std::map<std::string, std::string>& fields, const char* name) {
  const auto found = fields.find(name);
  return found == fields.end() ? "" : found->second;
}

}  // namespace

std::optional<std::map<std::string, std::string>> readJournalLine(const std::string& line) {
  return Reader(line).object();
}

bool readJournal(const std::string& path,
                 const std::function<bool(const std::map<std::string, std::string>&)>& each,
                 std::string& error) {
  // O_NONBLOCK keeps the open from hanging on a FIFO at this path; the S_ISREG check below then
  // turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    error = path + " is not a regular file";
    return false;
  }
  std::string pending;
  bool skipping = false;  // inside a line too long to be the station's
  char buffer[16384];
  bool going = true;
  while (going) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    std::size_t from = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) && going; ++i) {
      if (buffer[i] != '\n') continue;
      if (!skipping) {
        pending.append(buffer + from, i - from);
        if (auto fields = readJournalLine(pending)) going = each(*fields);
      }
      pending.clear();
      skipping = false;
      from = i + 1;
    }
    // The unfinished tail waits for the next read. At the end of the file it is dropped, so a last
    // line still without its newline is not handed to `each`.
    if (!skipping) pending.append(buffer + from, static_cast<std::size_t>(n) - from);
    // Drops what was gathered and ignores the rest up to the next newline, so memory stays bounded
    // however long the line is.
    if (pending.size() > kLongestLine) {
      pending.clear();
      skipping = true;
    }
  }
  ::close(fd);
  return true;
}

bool isCalendarDate(const std::string& date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (date[i] < '0' || date[i] > '9') return false;
  }
  // Only digits reach std::stoi here, so it cannot throw. ok() then refuses days the calendar
  // lacks: 2027-02-29 fails, 2028-02-29 passes.
  const std::chrono::year_month_day day{
      std::chrono::year{std::stoi(date.substr(0, 4))},
      std::chrono::month{static_cast<unsigned>(std::stoi(date.substr(5, 2)))},
      std::chrono::day{static_cast<unsigned>(std::stoi(date.substr(8, 2)))}};
  return day.ok();
}

std::optional<DayArrivals> arrivalsOn(const std::string& path, const std::string& date,
                                      std::size_t most, std::string& error) {
  DayArrivals day;
  const bool read = readJournal(
      path,
      [&](const std::map<std::string, std::string>& fields) {
        if (textOf(fields, "event") != "received") return true;
        const std::optional<WallTime> time = isoTime(textOf(fields, "time"));
        if (!time) return true;
        const LocalTime local = localTimeOf(*time);
        // The journal's times are UTC but the day asked for is local: one hour ahead of UTC, an
        // arrival at 2027-01-03T23:30:00Z belongs to 2027-01-04.
        const std::string localDate =
            std::to_string(local.year) + "-" + twoDigits(local.month) + "-" + twoDigits(local.day);
        if (localDate != date) return true;
        // Only a further match proves there were more: with `most` at 2, the third arrival of the
        // day sets truncated and ends the reading.
        if (day.arrivals.size() >= most) {
          day.truncated = true;
          return false;
        }
        EventStatus arrival;
        arrival.time = textOf(fields, "time");
        arrival.clock =
            twoDigits(local.hour) + ":" + twoDigits(local.minute) + ":" + twoDigits(local.second);
        arrival.port = textOf(fields, "port");
        arrival.name = textOf(fields, "name");
        arrival.path = textOf(fields, "path");
        const std::string name = inboxName(arrival.path);
        if (!name.empty()) arrival.href = "/inbox/" + percentEncoded(name);
        arrival.records = numberOr(fields, "records");
        arrival.recordLength = numberOr(fields, "record_length");
        day.arrivals.push_back(std::move(arrival));
        return true;
      },
      error);
  if (!read) return std::nullopt;
  return day;
}

bool journalHasArrival(const std::string& path, const std::string& name) {
  bool found = false;
  const std::string wanted = folders::kInbox + "/" + name;
  std::string error;
  (void)readJournal(
      path,
      [&](const std::map<std::string, std::string>& fields) {
        // Assigned anew on each line, so the reading has to stop at the first match or a later
        // line would clear it. A journal that cannot be read gives false.
        found = textOf(fields, "event") == "received" && textOf(fields, "path") == wanted;
        return !found;
      },
      error);
  return found;
}

}  // namespace paxlnk::web

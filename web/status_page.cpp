/*
 * Builds the whole status page as one HTML string from a snapshot, without touching the station.
 * statusPage writes the frame and calls a row function for each port, arrival and failure; these
 * wrap their values with cell. Values are escaped with htmlText where they enter the markup, since
 * cell and the section builder insert what they get as it stands. The element ids are the handles
 * by which the page's script finds the parts to update, so they must change together with it.
 */
#include "web/status_page.h"

#include <cstdio>
#include <vector>

namespace paxlnk::web {
namespace {

// How often the page reloads itself where scripts are off.
constexpr int kRefreshSeconds = 5;

// `label`, `html` and `cls` are inserted unescaped, so a caller must pass text through htmlText
// first.
std::string cell(const char* label, const std::string& html, const char* cls = nullptr) {
  std::string out = "<td data-label=\"";
  out += label;
  out += "\"";
  if (cls != nullptr) out += std::string(" class=\"") + cls + "\"";
  return out + ">" + html + "</td>";
}

std::string rateText(const std::optional<double>& recordsPerSecond, long recordLength) {
  if (!recordsPerSecond) return "";
  const double bytes = *recordsPerSecond * static_cast<double>(recordLength);
  char text[48];
  // The rate is judged in bytes, not records: 5 records a second of 128 bytes read "640 B/s",
  // while 20 make 2560 bytes and read "2.5 KB/s".
  if (bytes >= 1024) {
    std::snprintf(text, sizeof text, "%.1f KB/s", bytes / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.0f B/s", bytes);
  }
  return text;
}

std::string bytesText(long bytes) {
  // Exact bytes are shown up to 10,239 B. From 10240 on it reads "10.0 KB", and from 10485760
  // "10.0 MB".
  if (bytes < 10240) return groupedNumber(bytes) + " B";
  char text[48];
  if (bytes < 10L * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024));
  }
  return text;
}

std::string transferCell(const PortStatus& port) {
  const port_state::Progress& p = port.progress;
  if (port.state == "receiving" || port.state == "sending") {
    std::string html = "<span class=\"name\">" + htmlText(port.name) + "</span>";
    // A transfer whose percent is not known yet shows an empty bar at 0. The text inside the
    // element is what a browser without progress bars displays.
    html += "<progress max=\"100\" value=\"" + std::to_string(port.percent.value_or(0)) + "\">" +
            std::to_string(port.percent.value_or(0)) + "%</progress>";
    html += "<span class=\"count\">" + groupedNumber(p.records) + " / " +
            groupedNumber(p.recordsAnnounced) + " records</span>";
    return html;
  }
  if (port.state == "done") {
    return "<span class=\"name\">" + htmlText(port.name) + "</span><span class=\"count\">" +
           groupedNumber(port.doneRecords) + " records at " + htmlText(port.doneAt) + "</span>";
  }
  if (port.state == "failed") return "<span class=\"cause\">" + htmlText(port.cause) + "</span>";
  if (port.state == "gone") return "<span class=\"note\">the device is not there</span>";
  if (port.state == "unserved") return "<span class=\"cause\">no longer served</span>";
  // A waiting port, or a state not named above, leaves the cell blank.
  return "";
}

std::string portRow(const PortStatus& port) {
  const port_state::Progress& p = port.progress;
  const bool moving = port.state == "receiving" || port.state == "sending";
  // The state doubles as a CSS class, so a new state word also needs its style, and a case in
  // transferCell if it has something to tell.
  std::string row = "<tr class=\"port state-" + htmlText(port.state) + "\">";
  row += cell("Port",
              "<b>" + htmlText(port.port) + "</b><small>" + htmlText(port.device) + "</small>");
  row += cell("State", "<span class=\"badge\">" + htmlText(port.state) + "</span>");
  row += cell("Transfer", transferCell(port), "transfer");
  // This column and the next three describe a running transfer. They stay blank otherwise, so that
  // old figures do not look current.
  row += cell("Bytes", moving ? bytesText(p.records * p.recordLength) : "", "num");
  row += cell("Rate", moving ? rateText(p.recordsPerSecond, p.recordLength) : "", "num");
  row += cell("Left", moving && port.secondsLeft ? durationText(*port.secondsLeft) : "", "num");
  row += cell("Retries", moving ? std::to_string(p.retries) : "", "num");
  row += cell("Today",
              std::to_string(port.filesToday) + (port.filesToday == 1 ? " file, " : " files, ") +
                  std::to_string(port.failuresToday) + " failed",
              "num");
  return row + "</tr>\n";
}

std::string arrivalRow(const EventStatus& arrival) {
  std::string row = "<tr>";
  row += cell("Time", htmlText(arrival.clock));
  row += cell("Port", htmlText(arrival.port));
  // The name is escaped before the link is put around it. Escaping afterwards would show the tags
  // as text.
  std::string name = htmlText(arrival.name);
  if (!arrival.href.empty()) {
    name = "<a href=\"" + htmlText(arrival.href) + "\" download>" + name + "</a>";
  }
  row += cell("Name", name, "name");
  row += cell("Records", groupedNumber(arrival.records), "num");
  row += cell("File", "<small>" + htmlText(arrival.path) + "</small>", "path");
  return row + "</tr>\n";
}

std::string failureRow(const EventStatus& failure) {
  std::string row = "<tr>";
  row += cell("Time", htmlText(failure.clock));
  row += cell("Port", htmlText(failure.port));
  row += cell("Name", htmlText(failure.name), "name");
  row += cell("Cause", htmlText(failure.cause), "cause");
  row += cell("Records",
              failure.path.empty() ? "none kept"
                                   : groupedNumber(failure.records) + " in <small>" +
                                         htmlText(failure.path) + "</small>",
              "path");
  return row + "</tr>\n";
}

std::string totalsHtml(const StatusTotals& totals) {
  const auto item = [](const char* id, const char* label, long value) {
    return std::string("<div class=\"total\" id=\"total-") + id + "\"><span>" +
           groupedNumber(value) + "</span> " + label + "</div>";
  };
  return item("ports", "ports", totals.ports) + item("busy", "busy", totals.busy) +
         item("waiting", "waiting", totals.waiting) + item("gone", "gone", totals.gone) +
         item("files", "files today", totals.filesToday) +
         item("failures", "failed today", totals.failuresToday);
}

// A section of today's events (`id`: "arrivals" or "failures", which the page's script keeps up
// to date): its count, a table whose columns after Time, Port and Name are `lastHeadings`, and
// the text shown while it is empty.
std::string eventsSection(const char* id, const char* title, const char* lastHeadings,
                          const std::vector<EventStatus>& events,
                          std::string (*row)(const EventStatus&), const char* emptyText) {
  std::string html = std::string("<section>\n<h2>") + title + " <span class=\"count\" id=\"" + id +
                     "-count\">" + std::to_string(events.size()) +
                     "</span></h2>\n<table class=\"events\">\n<thead><tr><th>Time</th><th>Port</th>"
                     "<th>Name</th>" +
                     lastHeadings + "</tr></thead>\n<tbody id=\"" + id + "\">\n";
  for (const EventStatus& event : events) html += row(event);
  // The paragraph is written even when there are rows, only hidden, so that a script can show or
  // hide it without creating it.
  html += std::string("</tbody>\n</table>\n<p class=\"empty\" id=\"") + id + "-empty\"" +
          (events.empty() ? "" : " hidden") + ">" + emptyText + "</p>\n</section>\n";
  return html;
}

}  // namespace

std::string htmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersands of the inserted entities are not escaped again.
  // Calling this twice on the same text would do that: "<" becomes "&lt;" and then "&amp;lt;".
  // Bytes of multi-byte UTF-8 characters pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string groupedNumber(long n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string grouped = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three. In 1234567 that is at i =
    // 1, with six left, and at i = 4, with three left. The test on i prevents a leading comma in
    // 123456, and the sign is kept out of the count.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string durationText(long seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%ld s", seconds);
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  } else {
    // The minutes are taken modulo 60 because the hours are shown apart: 3723 gives 3723 / 3600 =
    // 1, 62 % 60 = 2 and 3723 % 60 = 3, so "1:02:03". The branch above turns 185 into "3:05".
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  }
  return text;
}

std::string statusPage(const StatusSnapshot& status) {
  // Styles and scripts are linked rather than written inline, because the server's
  // Content-Security-Policy admits only those from its own origin.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<noscript><meta http-equiv=\"refresh\" content=\"" +
      std::to_string(kRefreshSeconds) +
      "\"></noscript>\n"
      "<title>" +
      htmlText(status.title) +
      "</title>\n<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n"
      "<link rel=\"stylesheet\" href=\"/page.css\">\n"
      "<script src=\"/page.js\" defer></script>\n</head>\n<body>\n<header>\n<h1>" +
      htmlText(status.title) + "</h1>\n<div class=\"meta\"><span id=\"clock\">" +
      htmlText(status.clock) + "</span> <span id=\"live\" class=\"live off\">" +
      (status.healthy ? "" : "a port is no longer served") + "</span></div>\n</header>\n<main>\n";
  html += "<section class=\"totals\" id=\"totals\">" + totalsHtml(status.totals) + "</section>\n";

  html +=
      "<section>\n<h2>Ports</h2>\n<table class=\"ports\">\n<thead><tr><th>Port</th><th>State</th>"
      "<th>Transfer</th><th>Bytes</th><th>Rate</th><th>Left</th><th>Retries</th><th>Today</th>"
      "</tr></thead>\n<tbody id=\"ports\">\n";
  // Rows follow the snapshot's order, which is the order of the ports in the station's view.
  for (const PortStatus& port : status.ports) html += portRow(port);
  html += "</tbody>\n</table>\n</section>\n";

  html += eventsSection("arrivals", "Today's arrivals", "<th>Records</th><th>File</th>",
                        status.arrivals, arrivalRow, "Nothing has arrived today.");
  html += eventsSection("failures", "Today's failures", "<th>Cause</th><th>Records</th>",
                        status.failures, failureRow, "No failures today.");

  html += "</main>\n<footer>PAXLNK " + htmlText(status.version) + " &middot; started " +
          htmlText(status.started) +
          " &middot; <a href=\"/api/status\">JSON</a> &middot; <a href=\"/metrics\">metrics</a>"
          "</footer>\n</body>\n</html>\n";
  return html;
}

}  // namespace paxlnk::web

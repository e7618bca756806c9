/*
 * Turns one status snapshot into the text a Prometheus server scrapes. metricsText goes through
 * the snapshot and writes by way of Exposition, which gathers the output in one string; labelValue
 * and number put labels and values into the form the format asks for. A metric's family() lines
 * come first and its samples follow, with no other metric between them, an order the caller has to
 * keep.
 */
#include "web/metrics_text.h"

#include <cstdio>
#include <map>

namespace paxlnk::web {
namespace {

// The states a port's gauge counts, and the failure kinds, each listed even at 0.
constexpr const char* kStates[] = {"waiting", "receiving", "sending", "done",
                                   "failed",  "gone",      "unserved"};
constexpr const char* kFailureKinds[] = {"no_answer",   "refused",   "file",
                                         "out_of_turn", "abandoned", "line_lost",
                                         "stopped",     "outbox",    "station"};

// A bare quote, backslash or newline would break the quoted label value: a"b is written a\"b.
std::string labelValue(const std::string& value) {
  std::string escaped;
  for (char c : value) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

class Exposition {
 public:
  void family(const char* name, const char* type, const char* help) {
    out_ += std::string("# HELP ") + name + " " + help + "\n";
    out_ += std::string("# TYPE ") + name + " " + type + "\n";
  }
  void sample(const std::string& name, const std::string& labels, double value) {
    out_ += name;
    if (!labels.empty()) {
      out_ += '{';
      out_ += labels;
      out_ += '}';
    }
    out_ += ' ';
    out_ += number(value);
    out_ += '\n';
  }
  // The buckets are written as they stand, so atOrBelow must already be cumulative; the "+Inf"
  // bucket repeats the total count. With bounds of 1 and 5 and transfers of 0.5, 3 and 9 seconds,
  // the buckets read 1, 2 and 3.
  void histogram(const std::string& name, const std::string& labels, const SecondsHistogram& h) {
    const std::string prefix = labels.empty() ? "" : labels + ",";
    for (std::size_t i = 0; i < kTransferSecondsBounds.size(); ++i) {
      sample(name + "_bucket", prefix + "le=\"" + number(kTransferSecondsBounds[i]) + "\"",
             static_cast<double>(h.atOrBelow[i]));
    }
    sample(name + "_bucket", prefix + "le=\"+Inf\"", static_cast<double>(h.count));
    sample(name + "_sum", labels, h.sum);
    sample(name + "_count", labels, static_cast<double>(h.count));
  }
  // Moves the text out, so it is called once, after the last sample.
  std::string done() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

std::string metricsText(const StatusSnapshot& status) {
  const StationCounts& counts = status.counts;
  Exposition out;

  std::map<std::string, long> byState;
  for (const char* state : kStates) byState[state] = 0;
  // A state that is not in kStates gets a series of its own, as operator[] starts it at 0. The map
  // also fixes the order of the series: alphabetical, the same on each scrape.
  for (const PortStatus& port : status.ports) ++byState[port.state];
  out.family("paxlnk_station_ports", "gauge", "The station's ports by what they are doing now.");
  for (const auto& [state, count] : byState) {
    out.sample("paxlnk_station_ports", "state=\"" + labelValue(state) + "\"",
               static_cast<double>(count));
  }

  const auto counter = [&](const char* name, const char* help, long value) {
    out.family(name, "counter", help);
    out.sample(name, "", static_cast<double>(value));
  };
  counter("paxlnk_station_arrivals_total", "Files received whole and kept in the inbox.",
          counts.arrivals);
  counter("paxlnk_station_files_sent_total", "Files of the outbox sent whole to a terminal.",
          counts.filesSent);
  counter("paxlnk_station_records_received_total", "Records of the files received whole.",
          counts.recordsReceived);
  counter("paxlnk_station_records_sent_total", "Records of the files sent whole.",
          counts.recordsSent);
  counter("paxlnk_station_received_bytes_total",
          "Bytes of the files received whole: records times their length.", counts.bytesReceived);
  counter("paxlnk_station_sent_bytes_total",
          "Bytes of the files sent whole: records times their length.", counts.bytesSent);

  std::map<std::string, long> failures;
  for (const char* kind : kFailureKinds) failures[kind] = 0;
  // Adding to the zeros set above keeps the kinds that have not happened, and an unlisted kind
  // still gets its series.
  for (const auto& [kind, count] : counts.failures) failures[kind] += count;
  out.family("paxlnk_station_failures_total", "counter",
             "Failed transfers and files of the station, by kind.");
  for (const auto& [kind, count] : failures) {
    out.sample("paxlnk_station_failures_total", "kind=\"" + labelValue(kind) + "\"",
               static_cast<double>(count));
  }
  counter("paxlnk_station_hook_failures_total",
          "Arrival hooks that failed, hung or could not start.", counts.hookFailures);
  counter("paxlnk_station_lines_lost_total", "Times a port's device or connection went away.",
          counts.linesLost);

  // One family serves both directions: HELP and TYPE may appear only once for a metric name, and
  // the direction label tells the two histograms apart.
  out.family("paxlnk_station_transfer_seconds", "histogram",
             "Seconds of the transfers that completed, from the sizing packet to the end.");
  out.histogram("paxlnk_station_transfer_seconds", "direction=\"receive\"", counts.received);
  out.histogram("paxlnk_station_transfer_seconds", "direction=\"send\"", counts.sent);

  out.family("paxlnk_station_start_time_seconds", "gauge",
             "When the station started, in seconds since the epoch.");
  out.sample("paxlnk_station_start_time_seconds", "", status.startedSeconds);
  out.family("paxlnk_station_up", "gauge", "1 while every port's worker serves its port.");
  out.sample("paxlnk_station_up", "", status.healthy ? 1 : 0);
  out.family("paxlnk_station_build_info", "gauge", "The program's version, as a label.");
  // The value is a constant 1; what matters is the label, which a query can join onto other
  // series.
  out.sample("paxlnk_station_build_info", "version=\"" + labelValue(status.version) + "\"", 1);
  return out.done();
}

}  // namespace paxlnk::web

/*
 * Renders a StatusSnapshot as one JSON object by appending text, with no tree in between.
 * JsonObject collects the pairs of one object and jsonArray joins rendered items; nested objects
 * and arrays are rendered first and handed to raw as finished JSON. The result holds no line
 * breaks of its own, which the event stream relies on.
 */
#include "web/status_json.h"

#include <cmath>
#include <cstdio>

#include "station/json_log_line.h"

namespace paxlnk::web {
namespace {

// Builds one object: "name":value pairs in order.
class JsonObject {
 public:
  JsonObject& text(const char* name, const std::string& value) {
    return raw(name, jsonString(value));
  }
  // Empty text means "not known" here and becomes null, so a reader need not tell "" from a
  // missing value.
  JsonObject& textOrNull(const char* name, const std::string& value) {
    return raw(name, value.empty() ? "null" : jsonString(value));
  }
  JsonObject& number(const char* name, long value) { return raw(name, std::to_string(value)); }
  JsonObject& number(const char* name, const std::optional<long>& value) {
    return raw(name, value ? std::to_string(*value) : "null");
  }
  JsonObject& decimal(const char* name, const std::optional<double>& value) {
    // JSON has no notation for NaN or infinity, so these become null like an absent value.
    if (!value || !std::isfinite(*value)) return raw(name, "null");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *value);
    return raw(name, text);
  }
  JsonObject& flag(const char* name, bool value) { return raw(name, value ? "true" : "false"); }
  // Each pair goes through here. `json` is inserted as it stands and must already be valid JSON;
  // an empty out_ marks the first pair. number("a", 1) and then flag("b", true) give
  // {"a":1,"b":true once done() adds the closing brace.
  JsonObject& raw(const char* name, const std::string& json) {
    out_ += out_.empty() ? "{" : ",";
    out_ += jsonString(name) + ":" + json;
    return *this;
  }
  std::string done() { return out_.empty() ? "{}" : out_ + "}"; }

 private:
  std::string out_;
};

std::string portJson(const PortStatus& port) {
  const port_state::Progress& progress = port.progress;
  const bool moving = port.state == "receiving" || port.state == "sending";
  std::optional<double> bytesPerSecond;
  // Without a measured rate the byte rate is null too, rather than 0. At 2.5 records a second of
  // 128 bytes it is 320.0.
  if (progress.recordsPerSecond) {
    bytesPerSecond = *progress.recordsPerSecond * static_cast<double>(progress.recordLength);
  }
  JsonObject object;
  object.text("port", port.port)
      .text("device", port.device)
      .text("state", port.state)
      .textOrNull("name", port.name)
      .number("percent", port.percent ? std::optional<long>(*port.percent) : std::nullopt)
      .number("records", moving ? progress.records : port.doneRecords)
      .number("records_announced", progress.recordsAnnounced)
      .number("record_length", progress.recordLength)
      .number("bytes", progress.records * progress.recordLength)
      .number("bytes_announced", progress.recordsAnnounced * progress.recordLength)
      .decimal("records_per_second", progress.recordsPerSecond)
      .decimal("bytes_per_second", bytesPerSecond)
      .number("seconds_left", port.secondsLeft)
      .decimal("seconds", moving ? std::optional<double>(progress.seconds) : std::nullopt)
      .number("retries", progress.retries)
      .textOrNull("done_at", port.doneAt)
      .textOrNull("cause", port.cause)
      .number("files_today", port.filesToday)
      .number("failures_today", port.failuresToday);
  return object.done();
}

template <typename Item, typename Render>
std::string jsonArray(const std::vector<Item>& items, Render render) {
  std::string json = "[";
  for (const Item& item : items) {
    // A size above 1 means that an item already follows the bracket, so a comma is due. This holds
    // as long as `render` returns some text; an empty vector gives [].
    if (json.size() > 1) json += ",";
    json += render(item);
  }
  return json + "]";
}

}  // namespace

std::string eventJson(const EventStatus& event, bool failure) {
  JsonObject object;
  object.text("time", event.time)
      .text("clock", event.clock)
      .textOrNull("port", event.port)
      .textOrNull("name", event.name)
      .textOrNull("path", event.path);
  // Arrivals and failures share their other fields; only an arrival has a link, and only a failure
  // has a kind and a cause. Those two are written as text even when empty, not as null.
  if (!failure) object.textOrNull("href", event.href);
  object.number("records", event.records).number("record_length", event.recordLength);
  if (failure) object.text("kind", event.kind).text("cause", event.cause);
  return object.done();
}

std::string statusJson(const StatusSnapshot& status) {
  const StatusTotals& totals = status.totals;
  JsonObject totalsObject;
  totalsObject.number("ports", totals.ports)
      .number("busy", totals.busy)
      .number("waiting", totals.waiting)
      .number("gone", totals.gone)
      .number("files_today", totals.filesToday)
      .number("failures_today", totals.failuresToday);
  JsonObject object;
  object.text("title", status.title)
      .text("version", status.version)
      .text("now", status.now)
      .text("clock", status.clock)
      .text("started", status.started)
      .flag("healthy", status.healthy)
      .raw("totals", totalsObject.done())
      .raw("ports", jsonArray(status.ports, portJson))
      .raw("arrivals", jsonArray(status.arrivals,
                                 [](const EventStatus& event) { return eventJson(event, false); }))
      .raw("failures", jsonArray(status.failures,
                                 [](const EventStatus& event) { return eventJson(event, true); }));
  return object.done();
}

}  // namespace paxlnk::web

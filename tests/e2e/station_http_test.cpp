// The station's status page, JSON API and metrics over HTTP, against a station serving a
// paxterm: what each address answers, with which headers; what it refuses (paths that are not
// an arrival's, methods that would change something, requests without the token); and that
// clients which trickle or flood hold neither the server nor the transfers up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "e2e/station_fixture.h"
#include "support/on_time.h"

namespace paxlnk::e2e {
namespace {

using testing::lateness;
using testing::untilOnTime;

struct Answer {
  int status = 0;                              // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
};

// A TCP connection to the station's port on loopback, closed with its owner.
class Connection {
 public:
  explicit Connection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // What comes until the server closes, or `limit` passes (or what came holds `until`);
  // `closed` says whether the server closed.
  std::string receiveAll(std::chrono::milliseconds limit, bool& closed,
                         const std::string& until = "") {
    std::string got;
    closed = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return got;
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return got;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
        return got;
      }
      got.append(buffer, static_cast<std::size_t>(n));
      if (!until.empty() && got.find(until) != std::string::npos) return got;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

Answer parsed(const std::string& raw) {
  Answer answer;
  const std::size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) return answer;
  std::istringstream head(raw.substr(0, headEnd));
  std::string line;
  std::getline(head, line);
  std::smatch status;
  if (std::regex_search(line, status, std::regex("^HTTP/1\\.1 (\\d{3})"))) {
    answer.status = std::stoi(status[1]);
  }
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  answer.body = raw.substr(headEnd + 4);
  return answer;
}

// One request on a connection of its own; `extra` headers as they go on the line.
Answer request(int port, const std::string& method, const std::string& target,
               const std::string& extra = "") {
  Connection connection(port);
  if (!connection.connected()) return {};
  connection.send(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra +
                  "Connection: close\r\n\r\n");
  bool closed = false;
  return parsed(connection.receiveAll(kHangBound, closed));
}

class StationHttpTest : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
#if !PAXLNK_HAS_WEB
    GTEST_SKIP() << "paxlnk is built without its status page (no cpp-httplib)";
#endif
  }

  // Starts a station of one port serving HTTP on a free loopback port, and reads the port
  // from its notice.
  std::unique_ptr<ChildProcess> startServing(
      std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("PAXLNK_STATION_HTTP", "127.0.0.1:0");
    auto station = startStation({"1"}, 1, env);
    const std::regex served("served at http://127\\.0\\.0\\.1:(\\d+)/");
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      std::smatch found;
      const std::string errors = stationErrors();
      if (std::regex_search(errors, found, served)) port_ = std::stoi(found[1]);
      if (port_ == 0) std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(port_, 0) << "the station told no address";
    return station;
  }

  // Sends `count` records under `name` from a paxterm, and waits for their arrival.
  std::string arrival(const std::string& name, int count) {
    std::filesystem::create_directories(dir_ + "/terminal1");
    writeFile(terminalPath(1, "DATA.TXT"), linesFile(textLines(count, 30, 7)));
    auto terminal = startTerminal(1, {"send", "DATA.TXT", "--name", name});
    EXPECT_TRUE(awaitLogLine("COM1 received", kHangBound));
    EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
    const std::vector<std::string> inbox = filesIn(stationPath("inbox"));
    return inbox.empty() ? "" : inbox.back();
  }

  // /api/status once it holds `text`: the server answers from a snapshot taken a few times
  // a second, so it shows an arrival a moment after the log line.
  Answer awaitStatus(const std::string& text) {
    Answer status;
    for (int i = 0; i < 100; ++i) {
      status = request(port_, "GET", "/api/status");
      if (status.body.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    return status;
  }

  int port_ = 0;
};

// Every answer carries the headers that keep a browser from running or sniffing anything
// the station did not mean.
void expectGuardedHeaders(const Answer& answer, const std::string& what) {
  EXPECT_EQ(answer.header("x-content-type-options"), "nosniff") << what;
  const std::string policy = answer.header("content-security-policy");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << what << ": " << policy;
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << what << ": " << policy;
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << what << ": " << policy;
}

TEST_F(StationHttpTest, ServesTheStatusTheArrivalsAndTheirFilesAndNothingElse) {
  auto station = startServing();
  // The row shows the transfer done for a while after it, though paxterm has gone.
  const std::string stored = arrival("<b>A</b>.TX", 40);
  ASSERT_FALSE(stored.empty());
  // Something in the inbox that the station did not make, and a file beside it.
  writeFile(stationPath("inbox/PLANTED.TXT"), "not an arrival\n");

  const Answer status = awaitStatus("\"files_today\":1");
  ASSERT_EQ(status.status, 200);
  EXPECT_EQ(status.header("content-type"), "application/json");
  expectGuardedHeaders(status, "/api/status");
  for (const char* field :
       {"\"version\":\"", "\"healthy\":true", "\"totals\":{\"ports\":1,", "\"files_today\":1",
        "\"port\":\"COM1\"", "\"state\":\"done\"", "\"records\":40", "\"record_length\":30",
        "\"name\":\"<b>A</b>.TX\"", "\"path\":\"inbox/"}) {
    EXPECT_NE(status.body.find(field), std::string::npos) << field << " in " << status.body;
  }

  // The page shows the name as text.
  const Answer page = request(port_, "GET", "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  expectGuardedHeaders(page, "/");
  EXPECT_NE(page.body.find("&lt;b&gt;A&lt;/b&gt;.TX"), std::string::npos);
  EXPECT_EQ(page.body.find("<b>A</b>"), std::string::npos);
  EXPECT_NE(page.body.find("http-equiv=\"refresh\""), std::string::npos);

  // The arrival's file, byte for byte, as a download, from the link the status gives.
  std::smatch link;
  ASSERT_TRUE(std::regex_search(status.body, link, std::regex("\"href\":\"([^\"]+)\"")));
  const std::string href = link[1];
  EXPECT_EQ(href.find('<'), std::string::npos) << href;
  const Answer file = request(port_, "GET", href);
  ASSERT_EQ(file.status, 200) << href;
  EXPECT_EQ(file.body, contentOf(stationPath("inbox/" + stored)));
  EXPECT_EQ(file.header("content-type"), "application/octet-stream");
  EXPECT_EQ(file.header("content-disposition").rfind("attachment;", 0), 0u);
  expectGuardedHeaders(file, "the download");

  const Answer head = request(port_, "HEAD", "/api/status");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());

  // Paths that are not an arrival the station made: 404, never a file.
  for (const std::string& target :
       {std::string("/inbox/PLANTED.TXT"), std::string("/inbox/../station.jsonl"),
        std::string("/inbox/..%2Fstation.jsonl"), std::string("/inbox/%2E%2E%2Fstation.jsonl"),
        std::string("/inbox/.part"), std::string("/inbox/"), std::string("/inbox/%2Fetc%2Fpasswd"),
        std::string("/inbox//etc/passwd"), std::string("/station.jsonl"),
        std::string("/inbox/") + std::regex_replace(stored, std::regex("Z-"), "Z-%00")}) {
    const Answer refused = request(port_, "GET", target);
    EXPECT_EQ(refused.status, 404) << target;
    EXPECT_EQ(refused.body.find("not an arrival"), std::string::npos) << target;
    EXPECT_EQ(refused.body.find("\"event\""), std::string::npos) << target;
  }
  // Nothing that would change anything.
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    const Answer refused = request(port_, method, "/api/status", "Content-Length: 4\r\n\r\nbody");
    EXPECT_EQ(refused.status, 405) << method;
    EXPECT_EQ(refused.header("allow"), "GET, HEAD") << method;
  }

  const Answer day =
      request(port_, "GET",
              "/api/arrivals?date=" + status.body.substr(status.body.find("\"clock\":\"") + 9, 10));
  ASSERT_EQ(day.status, 200);
  EXPECT_NE(day.body.find("\"records\":40"), std::string::npos) << day.body;
  EXPECT_EQ(request(port_, "GET", "/api/arrivals?date=2027-13-01").status, 400);
  EXPECT_EQ(request(port_, "GET", "/api/arrivals?date=2001-01-01").body,
            "{\"date\":\"2001-01-01\",\"truncated\":false,\"arrivals\":[]}");

  const Answer health = request(port_, "GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  const Answer metrics = request(port_, "GET", "/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  for (const char* sample :
       {"paxlnk_station_arrivals_total 1\n", "paxlnk_station_records_received_total 40\n",
        "paxlnk_station_received_bytes_total 1200\n", "paxlnk_station_ports{state=\"done\"} 1\n",
        "paxlnk_station_transfer_seconds_count{direction=\"receive\"} 1\n",
        "paxlnk_station_failures_total{kind=\"no_answer\"} 0\n"}) {
    EXPECT_NE(metrics.body.find(sample), std::string::npos) << sample;
  }

  // Each page's live stream holds a thread: past 8 at once the next is refused (and its page
  // polls instead); one that ends gives its place back.
  std::vector<std::unique_ptr<Connection>> streams;
  for (int i = 0; i < 8; ++i) {
    streams.push_back(std::make_unique<Connection>(port_));
    streams.back()->send("GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n");
    bool closed = false;
    const std::string got = streams.back()->receiveAll(kHangBound, closed, "}\n\n");
    EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
    EXPECT_NE(got.find("text/event-stream"), std::string::npos) << got;
    EXPECT_NE(got.find("data: {\"title\""), std::string::npos) << got;
  }
  const Answer refusedStream = request(port_, "GET", "/events");
  EXPECT_EQ(refusedStream.status, 503);
  streams.pop_back();
  Answer stream;
  // The server finds the stream's client gone at its next writes (a message a second, as
  // the clock moves on).
  for (int i = 0; i < 100 && stream.status != 200; ++i) {
    if (i > 0) std::this_thread::sleep_for(100ms);
    Connection again(port_);
    again.send("GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n");
    bool closed = false;
    stream = parsed(again.receiveAll(1s, closed, "\r\n\r\n"));
  }
  EXPECT_EQ(stream.status, 200);
  streams.clear();

  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
}

// With a token file every request but /login needs the token, in the header or the cookie
// /login sets; an address beyond loopback without one is refused at the start.
TEST_F(StationHttpTest, ATokenIsAskedOfEveryRequestAndCheckedWhole) {
  const std::string token = "s3cret-token-0123456789abcdef";
  const std::string tokenFile = dir_ + "/token";
  writeFile(tokenFile, token + "\n");
  ::chmod(tokenFile.c_str(), 0600);
  auto station = startServing({{"PAXLNK_STATION_HTTP_TOKEN_FILE", tokenFile}});

  const Answer none = request(port_, "GET", "/api/status");
  EXPECT_EQ(none.status, 401);
  EXPECT_NE(none.header("www-authenticate").find("Bearer"), std::string::npos);
  expectGuardedHeaders(none, "a 401");
  std::string lastByteWrong = token;
  lastByteWrong.back() = 'g';
  std::string firstByteWrong = token;
  firstByteWrong.front() = 'S';
  for (const std::string& wrong : {std::string(""), token.substr(0, token.size() - 1), token + "f",
                                   lastByteWrong, firstByteWrong, std::string("x")}) {
    EXPECT_EQ(request(port_, "GET", "/metrics", "Authorization: Bearer " + wrong + "\r\n").status,
              401)
        << wrong;
    EXPECT_EQ(request(port_, "GET", "/metrics", "Cookie: paxlnk_token=" + wrong + "\r\n").status,
              401)
        << wrong;
    EXPECT_EQ(request(port_, "GET", "/login?token=" + wrong).status, 401) << wrong;
  }
  EXPECT_EQ(request(port_, "GET", "/metrics", "Authorization: Bearer " + token + "\r\n").status,
            200);
  const Answer login = request(port_, "GET", "/login?token=" + token);
  EXPECT_EQ(login.status, 303);
  EXPECT_EQ(login.header("location"), "/");
  const std::string cookie = login.header("set-cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_EQ(
      request(port_, "GET", "/", "Cookie: other=1; " + cookie.substr(0, cookie.find(';')) + "\r\n")
          .status,
      200);
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);

  // Beyond loopback: not without a token file, nor with one others may read.
  auto open = startStation({"1"}, 1, {{"PAXLNK_STATION_HTTP", "0.0.0.0:0"}});
  EXPECT_EQ(exitStatus(*open, kHangBound, "paxlnk"), 1);
  EXPECT_NE(stationErrors().find("not a loopback address"), std::string::npos);
  ::chmod(tokenFile.c_str(), 0644);
  auto readable = startStation(
      {"1"}, 1,
      {{"PAXLNK_STATION_HTTP", "0.0.0.0:0"}, {"PAXLNK_STATION_HTTP_TOKEN_FILE", tokenFile}});
  EXPECT_EQ(exitStatus(*readable, kHangBound, "paxlnk"), 1);
  EXPECT_NE(stationErrors().find("chmod 600"), std::string::npos);
}

// A client that sends its request's head a byte a second, on a thread of its own, until the
// server closes the connection.
class Trickler {
 public:
  explicit Trickler(int port)
      : connection_(port), began_(std::chrono::steady_clock::now()), thread_([this] { run(); }) {}
  ~Trickler() {
    stop();
    thread_.join();
  }
  // It stops within a second (and is joined when it goes).
  void stop() { stop_ = true; }
  bool connected() const { return connection_.connected(); }
  // How long the server let it trickle; none while it still does.
  std::optional<std::chrono::steady_clock::duration> cutAfter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cutAfter_;
  }

 private:
  void run() {
    const std::string head = "GET /api/status HTTP/1.1\r\nHost: localhost\r\nX-Slow: ";
    for (std::size_t i = 0; !stop_; ++i) {
      bool closed = !connection_.send(std::string(1, i < head.size() ? head[i] : 'a'));
      if (!closed) connection_.receiveAll(1000ms, closed);
      if (closed) {
        std::lock_guard<std::mutex> lock(mutex_);
        cutAfter_ = std::chrono::steady_clock::now() - began_;
        return;
      }
    }
  }

  Connection connection_;
  const std::chrono::steady_clock::time_point began_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::optional<std::chrono::steady_clock::duration> cutAfter_;
  std::thread thread_;
};

// A client that sends its head a byte a second is cut off once the head's time (10 s) has
// run out, however it goes on; meanwhile other clients are answered and the terminal's
// transfer goes on to its end.
TEST_F(StationHttpTest, ATricklingClientIsCutWhenItsHeadsTimeRunsOut) {
  auto station = startServing();
  std::filesystem::create_directories(dir_ + "/terminal1");
  writeFile(terminalPath(1, "DATA.TXT"), linesFile(textLines(300, 30, 9)));
  auto terminal = startTerminal(1, {"send", "DATA.TXT", "--baud", "115200"});

  Trickler trickler(port_);
  ASSERT_TRUE(trickler.connected());
  for (int i = 0; i < 10; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(request(port_, "GET", "/api/status").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_FALSE(trickler.cutAfter()) << "cut before its head's time ran out";
  for (int i = 0; i < 150 && !trickler.cutAfter(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(trickler.cutAfter());
  EXPECT_GE(*trickler.cutAfter(), 9s);
  EXPECT_LE(*trickler.cutAfter(), 20s);
  EXPECT_EQ(exitStatus(*terminal, 60s, "paxterm"), 0);
  EXPECT_TRUE(awaitLogLine("COM1 received", kHangBound));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
}

// More trickling clients than the server has threads: while others wait for a thread, each
// is cut a second into its head, and a client behind them is answered. A flood of connections that
// send nothing is turned away past the limit (503 at once), and once it has gone the server answers
// again.
//
// Without the cut a client behind the tricklers waits for their heads' own limit (10 s), which
// no lateness can bring sooner: answered before that, and tricklers cut before it, they were
// cut short. A machine so busy that the server's second-long cuts came later than that tells
// nothing, and the tricklers are tried again.
TEST_F(StationHttpTest, TricklersAndFloodsAreCutShortWhileOthersWait) {
  constexpr auto kHeadLimit = 10s;
  auto station = startServing();
  untilOnTime(
      [&] {
        std::vector<std::unique_ptr<Trickler>> tricklers;
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < 40; ++i) tricklers.push_back(std::make_unique<Trickler>(port_));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(request(port_, "GET", "/healthz").status, 200);
        const auto answeredAfter = std::chrono::steady_clock::now() - began;
        const auto cutShort = [&] {
          int cut = 0;
          for (const auto& trickler : tricklers) {
            if (trickler->cutAfter() && *trickler->cutAfter() < kHeadLimit) ++cut;
          }
          return cut;
        };
        const auto deadline = began + kHeadLimit;
        while (cutShort() < 16 && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(100ms);
        }
        const int cut = cutShort();
        for (const auto& trickler : tricklers) trickler->stop();
        tricklers.clear();
        const std::string late =
            lateness("the client behind 40 tricklers", answeredAfter, kHeadLimit);
        if (!late.empty()) return late;
        return cut >= 16 ? std::string()
                         : std::to_string(cut) + " of 40 tricklers on 16 threads cut short";
      },
      3);

  std::vector<std::unique_ptr<Connection>> flood;
  for (int i = 0; i < 300; ++i) flood.push_back(std::make_unique<Connection>(port_));
  // The 503s come as fast as the server gets to each connection, which a busy machine makes
  // slow: the connections not answered yet are looked at again until more than 100 have been
  // turned away (those within the limit wait for a head meanwhile).
  std::vector<std::string> heads(flood.size());
  std::vector<bool> answered(flood.size(), false);
  int turnedAway = 0;
  const auto floodDeadline = std::chrono::steady_clock::now() + kHangBound;
  while (turnedAway <= 100 && std::chrono::steady_clock::now() < floodDeadline) {
    for (std::size_t i = 0; i < flood.size(); ++i) {
      if (answered[i]) continue;
      bool closed = false;
      heads[i] += flood[i]->receiveAll(10ms, closed, "\r\n\r\n");
      if (!closed && heads[i].find("\r\n\r\n") == std::string::npos) continue;
      answered[i] = true;
      if (heads[i].rfind("HTTP/1.1 503", 0) == 0) ++turnedAway;
    }
  }
  EXPECT_GT(turnedAway, 100) << "of 300 connections beyond the limit of 128";
  flood.clear();
  Answer status;
  for (int i = 0; i < 100 && status.status != 200; ++i) {
    status = request(port_, "GET", "/api/status");
    if (status.status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status.status, 200);
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
}

}  // namespace
}  // namespace paxlnk::e2e

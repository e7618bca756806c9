// paxlnk SITE with PAXLNK_SITE_HTTP: the station's status page for the whole site, read from
// the store: every station's ports and today's arrivals.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "site/site_fixture.h"

namespace paxlnk::site_test {
namespace {

using SiteWebTest = SiteFixture;

// The body of GET `path` from 127.0.0.1:`port` (HTTP/1.0, the connection closed after it).
std::string fetch(int port, const std::string& path) {
  // Whatever fails on the way, the caller gets an empty or short answer instead of an error, and
  // its own search then decides whether to ask again.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    // Under HTTP/1.0 the server closes the connection after its answer, so the read loop needs no
    // Content-Length to know where to stop.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::write(fd, request.data(), request.size());
    char block[4096];
    // Ends at 0, the server's close, or at -1. A block has no terminating zero, hence the append
    // with its length.
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) answer.append(block, n);
  }
  ::close(fd);
  // The status line and headers are still in front, so callers search in it and never compare it
  // whole.
  return answer;
}

TEST_F(SiteWebTest, ThePageShowsEveryStationsPortsAndTodaysArrivalsFromTheStore) {
  std::string error;
  // No station called north or south runs here: the rows alone stand for them. South's last
  // heartbeat lies an hour back, north's is fresh.
  ASSERT_TRUE(sql_->run(
      "INSERT INTO stations (name, host, pid, started_at, seen_at) VALUES"
      " ('north', 'b1', 1, now(), now()), ('south', 'b2', 2, now(), now() - interval '1 hour')",
      error))
      << error;
  ASSERT_TRUE(
      sql_->run("INSERT INTO ports (station, port, device, state, detail, files_today,"
                " failures_today, seen_at) VALUES"
                " ('north', 'COM1', '/dev/ttyUSB0', 'receiving', 'DATA.TXT 40%', 3, 1,"
                " now()), ('south', 'COM2', '/dev/ttyUSB1', 'waiting', NULL, 0, 0, now())",
                error))
      << error;
  // Received now(), so that the row counts among today's arrivals.
  ASSERT_TRUE(
      sql_->run("INSERT INTO arrivals (station, inbox_name, port, name, path, records,"
                " record_length, received_at, size, sha256, journal) VALUES ('north',"
                " 'X', 'COM1', 'COUNT.TXT', 'inbox/X', 12, 30, now(), 0, '', '{}')",
                error))
      << error;
  e2e::Spawn spawn;
  spawn.argv = {PAXLNK_BINARY, "SITE"};
  spawn.cwd = dir_.path();
  // Port 0 lets the kernel pick a free one, so the real number has to be read from the program's
  // output.
  spawn.env = {{"PAXLNK_SITE", store_->conninfo()}, {"PAXLNK_SITE_HTTP", "127.0.0.1:0"}};
  spawn.stdoutPath = dir_ / "web.out";
  spawn.stderrPath = dir_ / "web.err";
  ChildProcess web(spawn);
  const std::regex url("the site's page at http://127\\.0\\.0\\.1:(\\d+)/");
  std::smatch found;
  std::string out;
  // At most 500 looks 10 ms apart, about 5 s. `found` points into `out`, so `out` must stay
  // unchanged from the match until the port is taken from it.
  for (int i = 0; i < 500 && !std::regex_search(out, found, url); ++i) {
    std::this_thread::sleep_for(10ms);
    out = contentOf(dir_ / "web.out");
  }
  ASSERT_TRUE(std::regex_search(out, found, url)) << out << contentOf(dir_ / "web.err");
  const int port = std::stoi(found[1]);
  std::string status;
  // An answer without north's port, or none at all, is asked for again, up to 100 times 50 ms
  // apart.
  for (int i = 0; i < 100 && status.find("north:COM1") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    status = fetch(port, "/api/status");
  }
  EXPECT_NE(status.find("\"north:COM1\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"receiving\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"south:COM2\""), std::string::npos);
  EXPECT_NE(status.find("COUNT.TXT"), std::string::npos);
  EXPECT_NE(status.find("not seen since"), std::string::npos);  // south's heartbeat stopped
  const std::string page = fetch(port, "/");
  EXPECT_NE(page.find("PAXLNK site"), std::string::npos) << page.substr(0, 400);
  EXPECT_NE(page.find("north:COM1"), std::string::npos);
  web.signal(SIGTERM);
  EXPECT_EQ(web.wait(10s), 0);
}

}  // namespace
}  // namespace paxlnk::site_test

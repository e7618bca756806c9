/*
 * Serves the station's status over HTTP from snapshots that a publisher thread makes at intervals.
 * Handlers read the latest publication through a shared pointer, so a request for the page does
 * not query the station itself, and /events streams wait on a condition variable for the next one.
 * Each connection runs in process_and_close_socket on a pool thread, with its own limits on time
 * and requests. One mutex guards the publication, the stop flag and the count of streams. start
 * must bind, publish once and only then listen; stop wakes the waiting threads before it joins
 * them.
 */
#include "web/status_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/hex_text.h"
#include "station/json_log_line.h"
#include "web/access_token.h"
#include "web/bounded_stream.h"
#include "web/connection_pool.h"
#include "web/event_fd.h"
#include "web/journal_reading.h"
#include "web/metrics_text.h"
#include "web/page_assets.h"
#include "web/status_json.h"
#include "web/status_page.h"

namespace paxlnk::web {
namespace {

// Set by a handler whose request may have left a body unread: the connection ends after it.
thread_local bool endConnection = false;

// Set by login and read back by authorised, so that a browser need not send an Authorization
// header.
constexpr const char* kTokenCookie = "paxlnk_token";

// What the publisher made last: the snapshot and its renderings.
struct Published {
  // Publications count from 1, which leaves 0 to mean "nothing sent yet" in an event stream.
  std::uint64_t number = 0;
  StatusSnapshot status;
  std::string json;
};

}  // namespace

// Derived from httplib::Server to replace its connection loop and to let start reach the listening
// socket.
class StatusServer::Impl final : public httplib::Server {
 public:
  explicit Impl(StatusServerSetup setup) : setup_(std::move(setup)), stop_(0) {
    // cpp-httplib calls this when it starts to listen and deletes the pool itself when listening
    // ends. pool_ only borrows the pointer, so it must not be deleted here.
    new_task_queue = [this] {
      auto* pool = new ConnectionPool(limits::kThreads, limits::kConnections);
      pool_.store(pool);
      return pool;
    };
    // Only SO_REUSEADDR: cpp-httplib's default adds SO_REUSEPORT, which would let a second
    // station listen on the same port unnoticed.
    set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_keep_alive_max_count(limits::kRequestsPerConnection);
    set_keep_alive_timeout(limits::kIdleTime.count());
    set_read_timeout(limits::kIdleTime.count());
    set_write_timeout(limits::kWriteTime.count());
    set_payload_max_length(0);
    // These go out with each response cpp-httplib writes. The policy blocks inline scripts and
    // styles and anything from another origin, so whatever is added to the page has to be served
    // by this server too.
    set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
    routes();
  }

  // Has to run before the server listens: the handlers use what latest() returns without testing
  // it for null.
  void publishFirst() { publish(); }
  void runPublisher() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      // The predicate looks only at stopping_, because publish notifies this same condition
      // variable and a publication must not cut the interval short.
      published_.wait_for(lock, setup_.publishEvery, [this] { return stopping_; });
      if (stopping_) break;
      // publish locks mutex_ itself, and std::mutex is not recursive, so holding it here would
      // deadlock. Released, it also lets requests go on while the snapshot is made.
      lock.unlock();
      publish();
      lock.lock();
    }
  }
  void stopAll() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex so that a waiter cannot test the flag, miss the change and then sleep
      // through the notification.
      stopping_ = true;
    }
    // The event fd reaches the threads that wait on a socket, the condition variable those that
    // wait for a publication. Both are woken before the listener is stopped, since its thread
    // finishes only when the pool's threads have.
    stop_.add();
    published_.notify_all();
    httplib::Server::stop();
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    // A connection that the pool has no room for gets a fixed answer without its request being
    // read. The send does not block, so a client that does not read cannot hold up the thread.
    if (ConnectionPool::turningAway()) {
      static constexpr char kBusy[] =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 32\r\n"
          "Retry-After: 5\r\nConnection: close\r\n\r\nthe station has too many clients\n";
      (void)!::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(sock);
      return true;
    }
    ConnectionPool* pool = pool_.load();
    BoundedStream stream(sock, stop_.fd(), pool->waitingFd(),
                         {limits::kHeadTime, limits::kHeadBytes, limits::kHeadTimeWhenBusy,
                          limits::kIdleTime, limits::kWriteTime});
    // One pass per request. The first waits under the head's time limit, later ones under the idle
    // limit.
    for (std::size_t served = 0; served < limits::kRequestsPerConnection; ++served) {
      // A new connection's wait for its first byte counts as its head's; a kept one waits
      // for its next request while no other connection waits for the thread.
      if (served == 0) {
        stream.headBegins();
        if (!stream.is_readable()) break;
      } else {
        if (!stream.awaitRequest(limits::kIdleTime)) break;
        stream.headBegins();
      }
      // Decided before the request is processed, so that the response itself can tell the client
      // that the connection closes. A connection also gives way after its current answer when
      // others wait for a thread.
      const bool last =
          served + 1 == limits::kRequestsPerConnection || pool->othersWaiting() || isStopping();
      bool closed = false;
      // The flag belongs to the thread, which goes on to serve other requests and connections, so
      // a value left from an earlier one has to be cleared.
      endConnection = false;
      // headRead is called back once the request's head has been parsed, which ends the time limit
      // on the head before the handler runs.
      const bool answered =
          process_request(stream, last, closed, [&](httplib::Request&) { stream.headRead(); });
      if (!answered || last || closed || endConnection) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  bool isStopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

  void publish() {
    auto next = std::make_shared<Published>();
    // The source runs and the JSON is rendered before the mutex is taken, so a slow snapshot
    // delays no reader.
    next->status = setup_.source();
    next->json = statusJson(next->status);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An unchanged rendering keeps its number and wakes nobody. The JSON includes the snapshot's
      // `now`, so two renderings match only when that text does too.
      if (latest_ && latest_->json == next->json) return;
      next->number = latest_ ? latest_->number + 1 : 1;
      // Replaces the pointer, not the object: a handler still reading the previous publication
      // keeps it alive through its own shared pointer.
      latest_ = std::move(next);
    }
    published_.notify_all();
  }

  std::shared_ptr<const Published> latest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
  }

  // The next publication after `number`, or the latest after `limit`; none once stopping.
  std::shared_ptr<const Published> awaitAfter(std::uint64_t number,
                                              std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A changed number ends the wait, even by more than one step. On a timeout the caller gets the
    // publication it already had and can tell by the number.
    published_.wait_for(lock, limit, [&] { return stopping_ || latest_->number != number; });
    if (stopping_) return nullptr;
    return latest_;
  }

  bool authorised(const httplib::Request& request) const {
    // A station without a configured token answers everyone.
    if (!setup_.token) return true;
    const std::string authorization = request.get_header_value("Authorization");
    static constexpr std::string_view kBearer = "Bearer ";
    // A Bearer header settles the matter alone: if its token is wrong, a valid cookie does not
    // help. Any other scheme falls through to the cookies.
    if (authorization.rfind(kBearer, 0) == 0) {
      return sameToken(std::string_view(authorization).substr(kBearer.size()), *setup_.token);
    }
    const std::string cookies = request.get_header_value("Cookie");
    std::size_t at = 0;
    // Walks the pairs between semicolons. For "a=1; paxlnk_token=X" the first pair ends at 3, the
    // second starts at 4, and its leading space is dropped before the name is compared. The first
    // pair with this name decides.
    while (at < cookies.size()) {
      std::size_t end = cookies.find(';', at);
      if (end == std::string::npos) end = cookies.size();
      std::string_view pair = std::string_view(cookies).substr(at, end - at);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      const std::string prefix = std::string(kTokenCookie) + "=";
      if (pair.rfind(prefix, 0) == 0) {
        return sameToken(pair.substr(prefix.size()), *setup_.token);
      }
      // After the last pair `end` is the size, so this steps past it and ends the loop.
      at = end + 1;
    }
    return false;
  }

  static void plain(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
  }

  void routes() {
    // Runs ahead of the routes, so the checks on method and token also cover a route added later.
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      if (request.method != "GET" && request.method != "HEAD") {
        response.set_header("Allow", "GET, HEAD");
        plain(response, 405, "the status page is read-only: GET and HEAD only");
        endConnection = true;  // a body it may have sent is not read
        return HandlerResponse::Handled;
      }
      // /login has to stay open, since a browser without the cookie gets it there; login compares
      // the token itself.
      if (request.path != "/login" && !authorised(request)) {
        response.set_header("WWW-Authenticate", "Bearer realm=\"paxlnk station\"");
        plain(response, 401,
              "a token is needed: Authorization: Bearer <token>, or /login?token=<token>");
        return HandlerResponse::Handled;
      }
      return HandlerResponse::Unhandled;
    });
    set_error_handler([](const httplib::Request&, httplib::Response& response) {
      // cpp-httplib calls this for error statuses, including those that the handlers set. A body
      // already written, such as the 401 text, is kept.
      if (response.body.empty()) {
        const char* why = response.status == 404 ? "not found" : "the request was not served";
        plain(response, response.status, why);
      }
    });
    set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
          // The exception's own text is not passed on to the client.
          plain(response, 500, "the status page failed to answer");
        });

    Get("/", [this](const httplib::Request&, httplib::Response& response) {
      // The temporary shared pointer lives until the end of this statement, so the snapshot stays
      // valid while it is rendered even if a new one is published meanwhile.
      response.set_content(statusPage(latest()->status), "text/html; charset=utf-8");
    });
    Get("/page.css", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(pageStyle()), "text/css; charset=utf-8");
    });
    Get("/page.js", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(pageScript()), "text/javascript; charset=utf-8");
    });
    Get("/favicon.svg", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(pageIcon()), "image/svg+xml");
    });
    Get("/api/status", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(latest()->json, "application/json");
    });
    Get("/api/arrivals", [this](const httplib::Request& request, httplib::Response& response) {
      arrivals(request, response);
    });
    Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(metricsText(latest()->status),
                           "text/plain; version=0.0.4; charset=utf-8");
    });
    Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
      // One unserved port is enough for a 503, so a monitoring system can go by the status code
      // alone.
      if (latest()->status.healthy) {
        plain(response, 200, "ok");
      } else {
        plain(response, 503, "a port's worker has ended: the port is no longer served");
      }
    });
    Get("/events",
        [this](const httplib::Request&, httplib::Response& response) { events(response); });
    Get("/login", [this](const httplib::Request& request, httplib::Response& response) {
      login(request, response);
    });
    // The path is percent-decoded before it is matched, so a %2F arrives here as a slash. That is
    // why inboxFile checks the name again.
    Get(R"(/inbox/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      inboxFile(request.matches[1].str(), response);
    });
  }

  void arrivals(const httplib::Request& request, httplib::Response& response) {
    const std::string date = request.get_param_value("date");
    // The date is checked before anything else because it is later put into the journal query and,
    // unescaped, into the answer. A missing parameter reads as empty text.
    if (!isCalendarDate(date)) {
      response.status = 400;
      response.set_content("{\"error\":\"date=YYYY-MM-DD is needed\"}", "application/json");
      return;
    }
    std::string error;
    const std::optional<DayArrivals> day =
        arrivalsOn(setup_.journalPath, date, limits::kArrivalsPerDay, error);
    if (!day) {
      response.status = 500;
      response.set_content("{\"error\":" + jsonString(shownSafely(error)) + "}",
                           "application/json");
      return;
    }
    // "truncated" tells the reader that the day had more arrivals than the limit lets through.
    std::string json = "{\"date\":\"" + date +
                       "\",\"truncated\":" + (day->truncated ? "true" : "false") +
                       ",\"arrivals\":[";
    for (std::size_t i = 0; i < day->arrivals.size(); ++i) {
      if (i > 0) json += ",";
      json += eventJson(day->arrivals[i], false);
    }
    response.set_content(json + "]}", "application/json");
  }

  void login(const httplib::Request& request, httplib::Response& response) {
    // Without a configured token there is nothing to compare, and the request is simply sent on to
    // the page.
    if (setup_.token && !sameToken(request.get_param_value("token"), *setup_.token)) {
      plain(response, 401, "that token is not the station's");
      return;
    }
    if (setup_.token) {
      // HttpOnly keeps the cookie from scripts, and SameSite=Strict keeps it out of requests that
      // other sites start.
      response.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + *setup_.token +
                                            "; Path=/; HttpOnly; SameSite=Strict");
    }
    // 303 makes the browser fetch the page with GET and takes the token out of the address it
    // shows.
    response.status = 303;
    response.set_header("Location", "/");
  }

  void events(httplib::Response& response) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Each stream occupies a pool thread for as long as it is open, hence the limit. Test and
      // increment share one lock, so two requests cannot both take the last place.
      if (eventStreams_ >= limits::kEventStreams) {
        response.set_header("Retry-After", "30");
        plain(response, 503, "too many pages listen already; poll /api/status instead");
        return;
      }
      ++eventStreams_;
    }
    // Shared because the provider is stored as a copyable function and must remember the number
    // between calls. It starts at 0, below the first publication, so a new listener gets the
    // current snapshot at once.
    auto sent = std::make_shared<std::uint64_t>(0);
    response.set_header("X-Accel-Buffering", "no");  // nginx passes each event on at once
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, sent](std::size_t, httplib::DataSink& sink) {
          const std::shared_ptr<const Published> next = awaitAfter(
              *sent,
              std::chrono::duration_cast<std::chrono::milliseconds>(limits::kEventKeepAlive));
          // Null means that the server is stopping; returning false ends the stream and frees its
          // thread.
          if (!next) return false;
          // A line that starts with a colon is a comment to an event stream reader. It keeps idle
          // connections open and lets a failed write reveal a client that has left.
          if (next->number == *sent) return sink.write(": still here\n\n", 14);
          *sent = next->number;
          // Only the latest state is sent: if 8 and 9 were published while 7 was being written, 8
          // is skipped. The blank line ends the event, so the JSON must stay on one line.
          const std::string event = "data: " + next->json + "\n\n";
          return sink.write(event.data(), event.size());
        },
        [this](bool) {
          // Runs when the stream ends, whether it succeeded or not, and gives back the place taken
          // above.
          std::lock_guard<std::mutex> lock(mutex_);
          --eventStreams_;
        });
  }

  void inboxFile(const std::string& name, httplib::Response& response) {
    std::string path;
    // The name must be a single path component, checked before setup_.inbox turns it into a path.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        !setup_.inbox(name, path)) {
      plain(response, 404, "no arrival of that name");
      return;
    }
    // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
    // hanging on a FIFO. Checking the opened descriptor afterwards, not the path, ensures that the
    // file tested is the file sent.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      if (fd >= 0) ::close(fd);
      plain(response, 404, "that arrival is no longer in the inbox");
      return;
    }
    response.set_header("Content-Disposition", attachment(name));
    // The length is fixed here, so bytes added to the file later are not sent. From here on the
    // descriptor belongs to the response, whose release function closes it.
    response.set_content_provider(
        static_cast<std::size_t>(status.st_size), "application/octet-stream",
        [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          char buffer[65536];
          // Called repeatedly with the next offset: 100000 bytes go out as 65536 and then 34464.
          // pread takes the offset directly, so the descriptor's own position does not matter.
          const ssize_t n =
              ::pread(fd, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
          if (n <= 0) return false;  // the file shrank: the answer is cut short
          return sink.write(buffer, static_cast<std::size_t>(n));
        },
        [fd](bool) { ::close(fd); });
  }

  // A download's Content-Disposition: the name plain where it is safe ASCII, and whole as
  // UTF-8 percent-encoded.
  static std::string attachment(const std::string& name) {
    std::string plainName;
    for (unsigned char c : name) {
      // Quotes, backslashes and control characters could end or break the quoted form, so each
      // such byte becomes an underscore. A name "é.txt" has two bytes for its first letter and
      // gives "__.txt" here, and %C3%A9.txt in the encoded form, which clients that know it
      // prefer.
      const bool safe = c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '%' && c != ';';
      plainName += safe ? static_cast<char>(c) : '_';
    }
    std::string encoded;
    for (unsigned char c : name) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          std::strchr("-._~", c) != nullptr) {
        encoded += static_cast<char>(c);
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      }
    }
    return "attachment; filename=\"" + plainName + "\"; filename*=UTF-8''" + encoded;
  }

  StatusServerSetup setup_;
  EventFd stop_;
  // Written by the thread that listens and read by the pool's threads, hence atomic.
  std::atomic<ConnectionPool*> pool_{nullptr};
  std::mutex mutex_;
  // Signals both a new publication and the stop, so each waiter has to test for what it waits for.
  std::condition_variable published_;
  std::shared_ptr<const Published> latest_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::size_t eventStreams_ = 0;             // guarded by mutex_
  std::thread publisher_;

  friend class StatusServer;
};

StatusServer::StatusServer(StatusServerSetup setup)
    : impl_(std::make_unique<Impl>(std::move(setup))) {}

StatusServer::~StatusServer() {
  stop();
}

bool StatusServer::start(std::string& error) {
  const HttpAddress& address = impl_->setup_.address;
  // Cleared so that the message below does not quote an error left over from an earlier call.
  errno = 0;
  if (address.port == 0) {
    // Port 0 lets the system choose; port_ then holds the port actually bound, or a negative value
    // on failure.
    port_ = impl_->bind_to_any_port(address.host);
  } else if (impl_->bind_to_port(address.host, address.port)) {
    port_ = address.port;
  } else {
    port_ = -1;
  }
  // cpp-httplib listens with a backlog of 5: clients that connect in a burst (a page's
  // resources, a monitoring system's scrapes beside the office's pages) would have their SYN
  // dropped and wait a second for its retransmission. Listening again only sets the backlog.
  if (port_ > 0) ::listen(impl_->svr_sock_, 128);
  if (port_ <= 0) {
    // An IPv6 host is put in brackets so that its colons cannot be confused with the one before
    // the port, as in [::1]:8080. The system's reason is added only if there is one.
    error = "cannot listen on " + (address.ipv6 ? "[" + address.host + "]" : address.host) + ":" +
            std::to_string(address.port) +
            (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    return false;
  }
  // The first snapshot is made on the calling thread, before either thread starts, so no request
  // can find latest_ empty.
  impl_->publishFirst();
  impl_->publisher_ = std::thread([this] { impl_->runPublisher(); });
  listening_ = std::thread([this] { impl_->listen_after_bind(); });
  started_ = true;
  // A stop asked before the listening thread runs would find nothing to stop.
  for (int i = 0; i < 1000 && !impl_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void StatusServer::stop() {
  // Makes a repeated call harmless, such as the destructor's after an explicit stop.
  if (!started_) return;
  started_ = false;
  // Must come before the joins: until it runs, the publisher and the listener have no reason to
  // end.
  impl_->stopAll();
  if (listening_.joinable()) listening_.join();
  if (impl_->publisher_.joinable()) impl_->publisher_.join();
}

}  // namespace paxlnk::web

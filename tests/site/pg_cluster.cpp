#include "site/pg_cluster.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace paxlnk::site_test {
namespace {

const std::string kAsNobody = "/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups ";

bool runQuietly(const std::string& command, const std::string& log, std::string& error) {
  const int status = std::system((command + " >>" + log + " 2>&1").c_str());
  if (status == 0) return true;
  std::ifstream in(log);
  error = command + " failed: " + std::string(std::istreambuf_iterator<char>(in), {});
  return false;
}

bool ownedByNobody(const std::string& path, std::string& error) {
  return runQuietly("chown nobody:nogroup " + path, "/dev/null", error);
}

}  // namespace

std::optional<std::string> postgresPrograms(std::string& whyNot) {
  glob_t found{};
  std::optional<std::string> bin;
  if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    std::string path = found.gl_pathv[found.gl_pathc - 1];
    bin = path.substr(0, path.rfind('/'));
  }
  globfree(&found);
  if (!bin) {
    whyNot =
        "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb; scripts/setup "
        "installs it)";
  } else if (::access("/usr/bin/setpriv", X_OK) != 0) {
    whyNot = "no /usr/bin/setpriv to run PostgreSQL as an ordinary user";
    bin.reset();
  }
  return bin;
}

PgCluster::PgCluster(std::string bin, std::string dir)
    : bin_(std::move(bin)), dir_(std::move(dir)), data_(dir_ + "/data"), socket_(dir_ + "/sock") {}

PgCluster::~PgCluster() {
  if (running_) {
    std::string ignored;
    (void)stopImmediately(ignored);
  }
}

std::unique_ptr<PgCluster> PgCluster::create(const std::string& bin, const std::string& dir,
                                             std::string& error) {
  std::unique_ptr<PgCluster> cluster(new PgCluster(bin, dir));
  ::mkdir(cluster->socket_.c_str(), 0700);
  if (!ownedByNobody(dir, error) || !ownedByNobody(cluster->socket_, error) ||
      !runQuietly(kAsNobody + bin + "/initdb -D " + cluster->data_ +
                      " -A trust -U paxlnk -N --locale=C.UTF-8 -E UTF8",
                  dir + "/initdb.log", error)) {
    return nullptr;
  }
  std::ofstream conf(cluster->data_ + "/postgresql.conf", std::ios::app);
  conf << "listen_addresses = ''\nunix_socket_directories = '" << cluster->socket_
       << "'\nfsync = off\nfull_page_writes = off\nshared_buffers = 16MB\nmax_connections = 100\n"
       << "wal_level = replica\nmax_wal_senders = 4\nwal_keep_size = 64\n";
  conf.close();
  if (!cluster->start(error)) return nullptr;
  return cluster;
}

std::unique_ptr<PgCluster> PgCluster::standbyOf(PgCluster& primary, const std::string& dir,
                                                std::string& error) {
  std::unique_ptr<PgCluster> standby(new PgCluster(primary.bin_, dir));
  ::mkdir(standby->socket_.c_str(), 0700);
  if (!ownedByNobody(dir, error) || !ownedByNobody(standby->socket_, error) ||
      !runQuietly(kAsNobody + primary.bin_ + "/pg_basebackup -D " + standby->data_ + " -R -h " +
                      primary.socket_ + " -U paxlnk -X stream -c fast",
                  dir + "/basebackup.log", error)) {
    return nullptr;
  }
  std::ofstream conf(standby->data_ + "/postgresql.conf", std::ios::app);
  conf << "unix_socket_directories = '" << standby->socket_ << "'\n";
  conf.close();
  if (!standby->start(error)) return nullptr;
  return standby;
}

bool PgCluster::pgCtl(const std::string& args, std::string& error) {
  return runQuietly(kAsNobody + bin_ + "/pg_ctl -D " + data_ + " " + args, dir_ + "/pg_ctl.log",
                    error);
}

bool PgCluster::start(std::string& error) {
  running_ = pgCtl("-l " + dir_ + "/server.log -w -t 60 start", error);
  return running_;
}

bool PgCluster::stopImmediately(std::string& error) {
  const bool stopped = pgCtl("-m immediate -w stop", error);
  if (stopped) running_ = false;
  return stopped;
}

bool PgCluster::promote(std::string& error) {
  return pgCtl("-w promote", error);
}

std::string PgCluster::conninfo() const {
  return "host=" + socket_ + " user=paxlnk dbname=postgres";
}

std::unique_ptr<PgConnection> PgCluster::connect() {
  std::string error;
  return PgConnection::open(conninfo(), error);
}

}  // namespace paxlnk::site_test

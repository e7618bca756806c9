/*
 * Builds and drives throwaway PostgreSQL servers for the tests by running shell commands, with the
 * server programs under the user nobody. A new cluster gets a copy of a cached initdb result, its
 * own settings and then a start; a standby takes its data from a running primary instead. Each
 * cluster keeps its data, socket and logs under one folder, which must exist beforehand and is
 * handed to nobody first. Failures come back through `error`, and a started cluster is stopped by
 * its destructor.
 */
#include "site/pg_cluster.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace paxlnk::site_test {
namespace {

const std::string kAsNobody = "/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups ";

// The log is opened for appending by the calling process's shell, not by nobody. On failure
// `error` takes the whole log, so output of earlier commands in the same log comes along; with
// /dev/null it holds just the command.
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

// An exclusive flock(2) on a file, held for the object's life.
class FileLock {
 public:
  // O_CLOEXEC matters because a flock belongs to the open file: a child of std::system that
  // inherited the descriptor could keep the lock after the destructor closed it here.
  explicit FileLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

const std::string kInitdbOptions = " -A trust -U paxlnk -N --locale=C.UTF-8 -E UTF8";

// A data folder as initdb leaves it, made once beside the test binary (in the build tree, which
// no other user writes; one for each PostgreSQL version) and copied for each cluster: initdb
// costs a third of a CPU-second, the copy a tenth of that. Made in `scratch`, which
// PostgreSQL's own user can write, copied beside the binary and renamed into place under a
// lock, so that the cases that start together make it once and none sees it half made.
std::optional<std::string> initialDataFolder(const std::string& bin, const std::string& scratch,
                                             std::string& error) {
  std::error_code failure;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) {
    error = "cannot read /proc/self/exe: " + failure.message();
    return std::nullopt;
  }
  // For example, /usr/lib/postgresql/16/bin gives "16", hence pg-initial-data-16.
  const std::string version = std::filesystem::path(bin).parent_path().filename().string();
  const std::string folder = (self.parent_path() / ("pg-initial-data-" + version)).string();
  FileLock lock(folder + ".lock");
  if (!lock.held()) {
    error = "cannot lock " + folder + ".lock: " + std::strerror(errno);
    return std::nullopt;
  }
  // Looked at under the lock, so a process that waited finds the folder its predecessor made. The
  // folder appears by rename, complete, and is left alone from then on, so callers may copy it
  // after the lock is released.
  if (::access((folder + "/PG_VERSION").c_str(), F_OK) == 0) return folder;
  const std::string made = scratch + "/initial";
  // A leftover from an interrupted run must go: cp would put its copy inside an existing folder
  // rather than make it the folder.
  std::filesystem::remove_all(folder + ".new", failure);
  if (!runQuietly(kAsNobody + bin + "/initdb -D " + made + kInitdbOptions, scratch + "/initdb.log",
                  error) ||
      !runQuietly("cp -a " + made + " " + folder + ".new", scratch + "/copy.log", error)) {
    return std::nullopt;
  }
  std::filesystem::remove_all(made, failure);
  // A rename cannot replace a folder with files in it. The rename also resets `failure`, so the
  // check below judges the rename alone.
  std::filesystem::remove_all(folder, failure);
  std::filesystem::rename(folder + ".new", folder, failure);
  if (failure) {
    error = "cannot move the initial data folder to " + folder + ": " + failure.message();
    return std::nullopt;
  }
  return folder;
}

}  // namespace

std::optional<std::string> postgresPrograms(std::string& whyNot) {
  glob_t found{};
  std::optional<std::string> bin;
  // glob sorts its matches by name, so with 15 and 16 installed the last is 16's initdb; cutting
  // at the final slash leaves its bin folder.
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

// `data_` and `socket_` are built from the member `dir_`, as the parameter has been moved from;
// this relies on `dir_` being declared before them.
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
  if (!ownedByNobody(dir, error) || !ownedByNobody(cluster->socket_, error)) return nullptr;
  const std::optional<std::string> initial = initialDataFolder(bin, dir, error);
  // cp -a keeps nobody as the owner and the folder's private mode, both of which the server
  // demands of its data folder.
  if (!initial ||
      !runQuietly("cp -a " + *initial + " " + cluster->data_, dir + "/copy.log", error)) {
    return nullptr;
  }
  // Appended because the last setting of a name wins. Running without fsync still survives
  // stopImmediately: the processes die, but the kernel keeps what they wrote. The WAL settings let
  // standbyOf stream from this cluster.
  std::ofstream conf(cluster->data_ + "/postgresql.conf", std::ios::app);
  conf << "listen_addresses = ''\nunix_socket_directories = '" << cluster->socket_
       << "'\nfsync = off\nfull_page_writes = off\nshared_buffers = 16MB\nmax_connections = 100\n"
       << "wal_level = replica\nmax_wal_senders = 4\nwal_keep_size = 64\n";
  conf.close();
  if (!cluster->start(error)) return nullptr;
  return cluster;
}

// The primary must be running, since pg_basebackup connects to its socket; -R writes the settings
// that make the copy follow it.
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
  // The copied postgresql.conf still names the primary's socket folder; this later line overrides
  // it, and the other settings carry over.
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
  // After a failed stop `running_` stays true, so the destructor tries once more.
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

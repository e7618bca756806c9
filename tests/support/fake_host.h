#pragma once

// A stand-in for the machine's /sys, /dev, /proc, /etc and lock directories: a directory tree
// under a temporary root that HostFiles(root()) reads as the machine. Device nodes are real
// character device nodes (mknod: the tests run as root) of a major number kept for local and
// experimental use, which no driver has: opening one fails with ENXIO, and nothing here opens
// them anyway. Each tty's node leads to its tty directory through /sys/dev/char as sysfs does
// (a pseudo-terminal's real slave too, with describeNode).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/host_files.h"
#include "support/temp_directory.h"

namespace paxlnk::testing {

class FakeHost {
 public:
  FakeHost() = default;
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  const std::string& root() const { return root_; }
  HostFiles files() const { return HostFiles(root_); }
  // `path` as the machine path inside the tree, on the real file system.
  std::string real(const std::string& path) const { return root_ + path; }

  void write(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(real(path)).parent_path());
    std::ofstream(real(path), std::ios::binary) << content;
  }
  void makeDirectory(const std::string& path) { std::filesystem::create_directories(real(path)); }
  // A symlink at `path` to the machine path `target`, both inside the tree.
  void link(const std::string& path, const std::string& target) {
    std::filesystem::create_directories(std::filesystem::path(real(path)).parent_path());
    std::filesystem::create_symlink(real(target), real(path));
  }
  // A character device node with that owner, group and mode and a number of its own.
  dev_t device(const std::string& path, uid_t owner = 0, gid_t group = 20, mode_t mode = 0660) {
    std::filesystem::create_directories(std::filesystem::path(real(path)).parent_path());
    const dev_t number = makedev(kNoDriverMajor, nextMinor_++);
    EXPECT_EQ(::mknod(real(path).c_str(), S_IFCHR | mode, number), 0) << path;
    EXPECT_EQ(::chown(real(path).c_str(), owner, group), 0) << path;
    EXPECT_EQ(::chmod(real(path).c_str(), mode), 0) << path;  // mknod's mode lost the umask
    return number;
  }

  // A USB serial adapter in sysfs: /sys/class/tty/<name>, its driver, latency timer (none
  // when negative) and the USB device above it, plus /dev/<name> and its /dev/serial names.
  void usbAdapter(const std::string& name, const std::string& driver, int latencyTimerMs,
                  const std::string& serial = "A1B2C3", const std::string& port = "2") {
    const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + port;
    write(usb + "/idVendor", "0403\n");
    write(usb + "/idProduct", "6001\n");
    write(usb + "/serial", serial + "\n");
    write(usb + "/product", "FT232R USB UART\n");
    const std::string adapter = usb + "/1-" + port + ":1.0/" + name;
    if (latencyTimerMs >= 0)
      write(adapter + "/latency_timer", std::to_string(latencyTimerMs) + "\n");
    makeDirectory("/sys/bus/usb-serial/drivers/" + driver);
    link(adapter + "/driver", "/sys/bus/usb-serial/drivers/" + driver);
    ttyDirectory(adapter + "/tty/" + name, adapter, name);
    link("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0", "/dev/" + name);
    link("/dev/serial/by-path/pci-0000:00:14.0-usb-0:" + port + ":1.0-port0", "/dev/" + name);
  }

  // A built-in port of the 8250 driver: sysfs `type` (0: no UART behind it) and `console`.
  void builtInPort(const std::string& name, int uartType, bool console = false) {
    const std::string controller = "/sys/devices/platform/serial8250";
    makeDirectory("/sys/bus/platform/drivers/serial8250");
    if (!std::filesystem::exists(real(controller + "/driver"))) {
      link(controller + "/driver", "/sys/bus/platform/drivers/serial8250");
    }
    const std::string tty = controller + "/tty/" + name;
    ttyDirectory(tty, controller, name);
    write(tty + "/type", std::to_string(uartType) + "\n");
    write(tty + "/console", console ? "Y\n" : "N\n");
  }

  // Makes the character device `node` (a real one, such as a pseudo-terminal's slave) appear
  // at its own path in the tree and lead to the tty directory of `name` through
  // /sys/dev/char, as sysfs does.
  void describeNode(const std::string& node, const std::string& name) {
    struct stat info {};
    ASSERT_EQ(::stat(node.c_str(), &info), 0) << node;
    std::filesystem::create_directories(std::filesystem::path(real(node)).parent_path());
    std::filesystem::create_symlink(node, real(node));
    link("/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
             std::to_string(minor(info.st_rdev)),
         realTtyDirectory(name));
  }

 private:
  // The tty's sysfs directory and its node /dev/<name>, each leading to the other.
  void ttyDirectory(const std::string& tty, const std::string& device, const std::string& name) {
    const dev_t number = this->device("/dev/" + name);
    write(tty + "/uevent", "MAJOR=" + std::to_string(major(number)) + "\nMINOR=" +
                               std::to_string(minor(number)) + "\nDEVNAME=" + name + "\n");
    link(tty + "/device", device);
    link("/sys/class/tty/" + name, tty);
    link(tty + "/subsystem", "/sys/class/tty");
    link("/sys/dev/char/" + std::to_string(major(number)) + ":" + std::to_string(minor(number)),
         tty);
  }
  std::string realTtyDirectory(const std::string& name) const {
    std::string resolved = std::filesystem::canonical(real("/sys/class/tty/" + name)).string();
    std::string realRoot = std::filesystem::canonical(root_).string();
    return resolved.substr(realRoot.size());
  }

  // Local and experimental use (see the kernel's devices.txt): never a driver's, never
  // handed out dynamically.
  static constexpr unsigned kNoDriverMajor = 60;

  const TempDirectory directory_{"host"};
  const std::string& root_ = directory_.path();
  unsigned nextMinor_ = 0;
};

}  // namespace paxlnk::testing

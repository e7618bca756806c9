// Low latency at open: the driver's serial flags asked for ASYNC_LOW_LATENCY and put back at
// close, and the advice for a USB adapter whose latency timer still holds bytes back.
#include <gtest/gtest.h>
#include <linux/serial.h>

#include <memory>
#include <vector>

#include "host/latency_advice.h"
#include "serial/driver_flags.h"
#include "serial/machine_services.h"
#include "serial/tty_device.h"
#include "support/fake_host.h"
#include "support/pty_pair.h"

namespace paxlnk::testing {
namespace {

// A flag unrelated to latency, set beforehand to show that the low latency bit is added to the
// driver's flags and does not replace them.
constexpr int kOtherFlag = ASYNC_SPD_HI;

// A driver's flags as the test sets them; every write is kept.
struct FakeDriverState {
  // Empty stands for a driver that has no such flags to read.
  std::optional<int> flags;
  bool refusesWrites = false;
  std::vector<int> writes;
};

// The device owns its driver object and destroys it, so the flags and the write log live in shared
// state that the test can still inspect after the device is gone.
class FakeDriver final : public DriverFlags {
 public:
  explicit FakeDriver(std::shared_ptr<FakeDriverState> state) : state_(std::move(state)) {}
  std::optional<int> read() override { return state_->flags; }
  bool write(int flags) override {
    // Logged before the refusal, so an attempt that changed nothing still counts as a write.
    state_->writes.push_back(flags);
    if (state_->refusesWrites) return false;
    state_->flags = flags;
    return true;
  }

 private:
  std::shared_ptr<FakeDriverState> state_;
};

DriverFlagsFactory fakeDriver(const std::shared_ptr<FakeDriverState>& state) {
  // The lambda holds its own reference to the state and ignores its argument, so every driver it
  // makes acts on the same flags.
  return [state](int) { return std::make_unique<FakeDriver>(state); };
}

struct DriverCase {
  const char* what;
  std::optional<int> flags;
  bool refusesWrites;
  // Differs from the flags found at open only when the driver accepts a change.
  std::optional<int> flagsWhileOpen;
  std::vector<int> writesByTheEnd;  // at open, then at close
};

class LowLatencyTest : public ::testing::TestWithParam<DriverCase> {};

TEST_P(LowLatencyTest, AskedAtOpenPutBackAtClose) {
  const DriverCase& driver = GetParam();
  auto state = std::make_shared<FakeDriverState>();
  state->flags = driver.flags;
  state->refusesWrites = driver.refusesWrites;
  FakeHost host;
  DeviceSurroundings around{host.files(), fakeDriver(state)};
  PtyPair pty;
  OpenFailure failure;
  std::unique_ptr<TtyDevice> device = TtyDevice::open(pty.slavePath(), failure, around);
  ASSERT_NE(device, nullptr) << failure.reason << " (a driver without the flags is no error)";
  EXPECT_EQ(state->flags, driver.flagsWhileOpen);
  // Destroying the device is what closes it and restores the flags, so the checks after this see
  // the state at close.
  device.reset();
  EXPECT_EQ(state->flags, driver.flags) << "the flags found at open are back";
  // The log catches needless writes that the final flags would hide. A driver already at low
  // latency gets none, and one that refuses gets a single attempt at open and nothing at close,
  // since there is no change to undo.
  EXPECT_EQ(state->writes, driver.writesByTheEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, LowLatencyTest,
    ::testing::Values(
        DriverCase{"WithoutFlags", std::nullopt, false, std::nullopt, {}},
        DriverCase{"Ordinary",
                   kOtherFlag,
                   false,
                   kOtherFlag | ASYNC_LOW_LATENCY,
                   {kOtherFlag | ASYNC_LOW_LATENCY, kOtherFlag}},
        DriverCase{"AlreadyLowLatency",
                   kOtherFlag | ASYNC_LOW_LATENCY,
                   false,
                   kOtherFlag | ASYNC_LOW_LATENCY,
                   {}},
        DriverCase{
            "RefusesTheChange", kOtherFlag, true, kOtherFlag, {kOtherFlag | ASYNC_LOW_LATENCY}}),
    [](const auto& test) { return std::string(test.param.what); });

// The pseudo-terminal's slave stands for a device that sysfs describes as `name`.
struct AdapterCase {
  const char* what;
  bool usb;
  int latencyTimerMs;  // negative: no latency_timer attribute
  bool advised;
};

// The cases bracket the threshold: a timer of 2 ms still brings the advice, 1 ms does not, and a
// USB adapter without the attribute is treated like a built-in port.
class LatencyAdviceTest : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(LatencyAdviceTest, GivenOnlyForAUsbAdapterStillAboveOneMillisecond) {
  const AdapterCase& adapter = GetParam();
  FakeHost host;
  if (adapter.usb) {
    host.usbAdapter("ttyUSB0", "ftdi_sio", adapter.latencyTimerMs);
  } else {
    host.builtInPort("ttyUSB0", 4);
  }
  PtyPair pty;
  // Ties the pseudo-terminal's path to the described adapter, so the device opened by that path is
  // looked up under the sysfs name ttyUSB0.
  host.describeNode(pty.slavePath(), "ttyUSB0");
  auto state = std::make_shared<FakeDriverState>();
  // The driver has flags and accepts the low latency request, but the fake host's timer keeps its
  // value, which is the situation the advice is for.
  state->flags = 0;
  DeviceSurroundings around{host.files(), fakeDriver(state)};
  OpenFailure failure;
  std::unique_ptr<TtyDevice> device = TtyDevice::open(pty.slavePath(), failure, around);
  ASSERT_NE(device, nullptr) << failure.reason;

  // Two exchanges: what was written, then the other side's answer read.
  for (int exchange = 0; exchange < 2; ++exchange) {
    const std::uint8_t ask[] = {'?'};
    ASSERT_EQ(device->write(ask).count, 1u);
    pty.receive(1);
    pty.send({0x06});
    std::uint8_t room[8];
    TransferResult got{};
    // A read can come back with nothing while the byte is still crossing the pseudo-terminal, so
    // it is retried with 1 ms pauses, up to 200 times, before the test gives up.
    for (int tries = 0; tries < 200 && got.count == 0; ++tries) {
      got = device->read(room);
      if (got.count == 0) ::usleep(1000);
    }
    ASSERT_EQ(got.count, 1u);
  }

  const std::vector<std::string> notices = device->notices();
  // No notice at all becomes an empty string, so the unadvised cases need just one comparison.
  const std::string advice = notices.empty() ? "" : notices.front();
  if (!adapter.advised) {
    EXPECT_EQ(advice, "");
    return;
  }
  EXPECT_NE(advice.find(pty.slavePath() + " is a USB adapter"), std::string::npos) << advice;
  EXPECT_NE(advice.find("every " + std::to_string(adapter.latencyTimerMs) + " ms"),
            std::string::npos)
      << advice;
  // The count matches the two exchanges above. Only the start of the figure is compared because it
  // depends on the timer: 2 x 16 ms is 0.032 s and 2 x 2 ms is 0.004 s, and both begin with 0.0.
  EXPECT_NE(advice.find("the 2 answers from the other side waited up to 0.0"), std::string::npos)
      << advice;
  EXPECT_NE(advice.find("ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
                        "ATTR{latency_timer}=\"1\""),
            std::string::npos)
      << advice;
}

INSTANTIATE_TEST_SUITE_P(Adapters, LatencyAdviceTest,
                         ::testing::Values(AdapterCase{"Ftdi16", true, 16, true},
                                           AdapterCase{"Ftdi2", true, 2, true},
                                           AdapterCase{"FtdiAtOne", true, 1, false},
                                           AdapterCase{"UsbWithoutTimer", true, -1, false},
                                           AdapterCase{"BuiltIn", false, -1, false}),
                         [](const auto& test) { return std::string(test.param.what); });

TEST(LatencyAdviceTextTest, CostScalesWithTheAnswersAndTheRuleFitsTheDriver) {
  // The cost is answers times timer: 2000 x 16 ms = 32.0 s, against 2000 x 1 ms = 2.0 s with the
  // timer at its lowest.
  const std::string many = latencyAdvice({"/dev/ttyUSB0", "ftdi_sio", 16}, 2000);
  EXPECT_NE(many.find("the 2000 answers from the other side waited up to 32.0 s for it in this "
                      "run (at 1 ms, up to 2.0 s)"),
            std::string::npos)
      << many;
  // With no answers counted a total would be zero, so the text gives the cost of each answer
  // instead. The empty driver name drops the DRIVER match from the rule but keeps the timer
  // setting.
  const std::string none = latencyAdvice({"/dev/ttyUSB1", "", 16}, 0);
  EXPECT_NE(none.find("each answer from the other side waits up to 16 ms"), std::string::npos)
      << none;
  EXPECT_EQ(none.find("DRIVER=="), std::string::npos) << "no driver named when not known";
  EXPECT_NE(none.find("ATTR{latency_timer}=\"1\""), std::string::npos) << none;
}

// The advice reaches the user through the services' notices: once, whether the port was
// closed by the run or is still open at exit.
TEST(LatencyNoticeTest, OneNoticePerSlowPortOpenOrClosed) {
  FakeHost host;
  host.usbAdapter("ttyUSB0", "ftdi_sio", 16);
  PtyPair pty;
  host.describeNode(pty.slavePath(), "ttyUSB0");
  // The flags stay empty here, so the notice does not depend on the driver having any.
  auto state = std::make_shared<FakeDriverState>();
  DeviceSurroundings around{host.files(), fakeDriver(state)};
  // Set before the services are created and the port is opened, so that port 0 leads to the
  // pseudo-terminal. Being declared earlier, it also outlives them.
  ScopedEnv com1("PAXLNK_COM1", pty.slavePath());
  MachineServices machine(around);
  PortServices& serial = machine.serial;
  ASSERT_EQ(serial.SWOPENCOM(0, 64, 64), SWCSUCCESSFUL) << serial.openFailure(0);
  // The port is open and has carried no bytes, so the notice does not wait for traffic or for the
  // close.
  ASSERT_EQ(serial.notices().size(), 1u);
  EXPECT_NE(serial.notices()[0].find("16 ms"), std::string::npos) << serial.notices()[0];
  serial.SWCLOSECOM(0, 0);
  // Still one: closing must neither lose the notice along with the device nor add a second copy to
  // the one already reported while open.
  EXPECT_EQ(serial.notices().size(), 1u) << "the closed port's notice is kept, once";
}

}  // namespace
}  // namespace paxlnk::testing

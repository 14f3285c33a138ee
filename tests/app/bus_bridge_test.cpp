// The sd-bus bridge with Tcl waiting in its event loop, as the program waits, on a
// session bus of the test's own (a real dbus-daemon, killed here to break the
// connection): what arrives is processed, a call's timeout comes through the bridge's
// timer, and a broken connection is told once and ends a nested wait.
#include "platform/bus_bridge.h"
#include "desktop_portal.h"
#include "platform/sd_bus_handles.h"
#include "program.h"
#include "scratch_dir.h"
#include "tk_env.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace velqo::test {
namespace {

using platform::Bus;
using platform::BusBridge;
using platform::Message;
using platform::Slot;

constexpr char kPath[] = "/org/velqo/Test";
constexpr char kInterface[] = "org.velqo.Test";

const auto kAlways = [] { return true; };
const auto kNever = [] { return false; };

// A client connection to `bus`; its Hello is still on the way.
Bus connect_to(const SessionBus& bus) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return nullptr;
    Bus connection(raw);
    const std::string address = bus.address();
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
        sd_bus_start(raw) < 0)
        return nullptr;
    return connection;
}

// Keeps the string argument of a signal, or the name of an error reply ("" for a reply
// that is not an error).
int keep_string(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    auto& kept = *static_cast<std::string*>(userdata);
    const char* text = nullptr;
    if (sd_bus_message_read(message, "s", &text) >= 0)
        kept = text;
    return 0;
}
int keep_error(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    const sd_bus_error* error = sd_bus_message_get_error(message);
    *static_cast<std::string*>(userdata) = error != nullptr ? error->name : "a reply";
    return 0;
}

class BusBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tk_interp();
        bus_ = std::make_unique<SessionBus>(root_.path());
        client_ = connect_to(*bus_);
        ASSERT_TRUE(client_);
    }

    bool ready(BusBridge& bridge) {
        return bridge.run_until([this] { return sd_bus_is_ready(client_.get()) > 0; }, kAlways);
    }

    ScratchDir root_;
    std::unique_ptr<SessionBus> bus_;
    Bus client_;
};

TEST_F(BusBridgeTest, ASignalFromAnotherProgramIsProcessedWhileTclWaitsThenAfterProcessingRuns) {
    std::string pinged;
    sd_bus_slot* slot = nullptr;
    ASSERT_GE(sd_bus_match_signal(client_.get(), &slot, nullptr, kPath, kInterface, "Ping",
                                  keep_string, &pinged),
              0);
    const Slot match(slot);
    int rounds = 0;
    std::string pinged_before_round;
    BusBridge bridge(client_.get(), [&] {
        ++rounds;
        pinged_before_round = pinged;
    });

    const Program sender({"dbus-send", "--bus=" + bus_->address(), "--type=signal", kPath,
                          std::string(kInterface) + ".Ping", "string:名字 [1] $x"});
    ASSERT_TRUE(run_events_until([&] { return !pinged.empty(); }, kStuck));
    EXPECT_EQ(pinged, "名字 [1] $x");
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(pinged_before_round, pinged) << "after_processing ran before the signal's handler";
    EXPECT_TRUE(bridge.is_open());
}

TEST_F(BusBridgeTest, ANestedWaitEndsWithTheReplyOrAtItsDeadline) {
    BusBridge bridge(client_.get());
    ASSERT_TRUE(ready(bridge));

    std::string id;
    sd_bus_slot* slot = nullptr;
    ASSERT_GE(sd_bus_call_method_async(client_.get(), &slot, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                       keep_string, &id, ""),
              0);
    const Slot call(slot);
    bridge.sent();
    EXPECT_TRUE(bridge.run_until([&] { return !id.empty(); }, kAlways));
    EXPECT_EQ(id.size(), 32U) << id;

    // Nothing more comes: the deadline ends the wait, then a caller who no longer wants it.
    const auto soon = BusBridge::Clock::now() + std::chrono::milliseconds(50);
    EXPECT_FALSE(bridge.run_until(kNever, kAlways, soon));
    EXPECT_GE(BusBridge::Clock::now(), soon);
    EXPECT_FALSE(bridge.run_until(kNever, kNever));
    EXPECT_TRUE(bridge.is_open());
}

TEST_F(BusBridgeTest, ACallToANameThatNeverAnswersTimesOutThroughTheBridgesTimer) {
    // The name's owner never reads what comes for it.
    const Bus silent = connect_to(*bus_);
    ASSERT_TRUE(silent);
    ASSERT_GE(sd_bus_request_name(silent.get(), "org.velqo.Silent", 0), 0);

    BusBridge bridge(client_.get());
    ASSERT_TRUE(ready(bridge));
    sd_bus_message* raw = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(client_.get(), &raw, "org.velqo.Silent", kPath,
                                             kInterface, "Wait"),
              0);
    const Message call(raw);
    std::string answer;
    sd_bus_slot* slot = nullptr;
    ASSERT_GE(sd_bus_call_async(client_.get(), &slot, call.get(), keep_error, &answer, 200'000), 0);
    const Slot pending(slot);
    bridge.sent();

    // Only a timer wakes the loop now: no message will come.
    ASSERT_TRUE(run_events_until([&] { return !answer.empty(); }, kStuck));
    EXPECT_EQ(answer, SD_BUS_ERROR_NO_REPLY);
    EXPECT_TRUE(bridge.is_open());
}

TEST_F(BusBridgeTest, TheDaemonDyingRunsClosedOnceAndEndsTheNestedWait) {
    int closed = 0;
    BusBridge bridge(client_.get(), {}, [&] { ++closed; });
    ASSERT_TRUE(ready(bridge));

    bool killed = false;
    const auto kill_once = [&] {
        if (!killed)
            bus_->kill();
        killed = true;
        return true;
    };
    EXPECT_FALSE(bridge.run_until(kNever, kill_once));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(bridge.is_open());

    EXPECT_FALSE(bridge.run_until(kNever, kAlways));
    pump();
    EXPECT_EQ(closed, 1);
}

TEST_F(BusBridgeTest, ClosedMayDestroyTheBridgeThatCallsIt) {
    std::unique_ptr<BusBridge> bridge;
    bridge = std::make_unique<BusBridge>(client_.get(), nullptr, [&] { bridge.reset(); });
    ASSERT_TRUE(ready(*bridge));

    bus_->kill();
    EXPECT_TRUE(run_events_until([&] { return bridge == nullptr; }, kStuck));
}

}  // namespace
}  // namespace velqo::test

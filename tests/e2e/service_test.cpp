// rotavued and rotavuectl as installed, on a private session bus, through
// the virtual transmitter: the rotation as the wire saw it, an adapter lost in
// the middle of a frame, and a stranger under the old kernel name.

#include <csignal>
#include <memory>
#include <thread>

#include "e2efixture.h"
#include "wire/camerawatch.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class Rotavued : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(bus.start(box), "");
    }

    std::vector<std::string> busEnv(const std::map<std::string, std::string>& extra = {}) const {
        auto all = extra;
        all["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        return env(all);
    }

    void startService(const std::vector<std::string>& options,
                      const std::map<std::string, std::string>& extra = {}) {
        std::vector<std::string> argv{program("rotavued")};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(service.start(argv, busEnv(extra)));
    }

    // rotavuectl's output; the time it returned is when the service had acted.
    std::string ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv{program("rotavuectl")};
        argv.insert(argv.end(), args.begin(), args.end());
        const Finished run = runProgram(box, argv, busEnv());
        EXPECT_EQ(run.status, 0) << "rotavuectl " << args.front() << ": " << run.output;
        return run.output;
    }

    // Waits for a line of the log written since the last one waited for.
    bool logSays(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        const std::size_t from = m_seen;
        if (!service.waitForOutput(text, timeout, from)) return false;
        m_seen = service.output().find(text, from) + text.size();
        return true;
    }

    void TearDown() override {
        service.signal(SIGTERM);
        const int status = service.wait(3s);
        std::cout << "rotavued's log:\n" << service.output();
        if (IsSkipped()) return;
        EXPECT_EQ(status, 0) << "rotavued did not end cleanly on SIGTERM";
        // The promise of the rotation, over the whole wire, whoever sent what.
        std::vector<wire::Command> commands;
        for (const WireEvent& e : readWire(box.record())) {
            if (e.send && e.send->command()) commands.push_back(*e.send->command());
        }
        EXPECT_EQ(wire::twoCamerasOn(commands, 'A', 1, 3).value_or(""), "");
    }

    // rotavuectl left to run while the test goes on.
    std::unique_ptr<Program> ctlInBackground(const std::vector<std::string>& args) {
        auto run = std::make_unique<Program>(box, "rotavuectl." + std::to_string(++m_background));
        std::vector<std::string> argv{program("rotavuectl")};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(run->start(argv, busEnv()));
        return run;
    }

    PrivateBus bus;
    Program service{box, "rotavued"};

private:
    std::size_t m_seen = 0;
    int m_background = 0;
};

const WireEvent* find(const std::vector<WireEvent>& wire, const std::string& text,
                      std::size_t from = 0) {
    for (std::size_t i = from; i < wire.size(); ++i)
        if (wire[i].text == text) return &wire[i];
    return nullptr;
}

double secondsBetween(std::uint64_t from, std::uint64_t to) {
    return (static_cast<double>(to) - static_cast<double>(from)) / 1e9;
}

TEST_F(Rotavued, RotatesByIdAndFollowsPauseResumeNextAndStop) {
    startService({"--port", kByIdPath, "--house", "A", "--units", "1-3", "--seconds", "1"});
    ASSERT_TRUE(logSays("A1 on")) << service.output();

    EXPECT_EQ(ctl({"pause"}), "");
    const std::uint64_t paused = monotonicNow();
    ASSERT_TRUE(logSays("pause: A1 stays on")) << service.output();
    std::this_thread::sleep_for(1500ms);  // longer than the camera's second
    const std::string status = ctl({"status"});
    std::cout << "rotavuectl status: " << status;
    EXPECT_EQ(status.rfind("paused: A1 on", 0), 0u) << status;
    const std::uint64_t resumed = monotonicNow();
    ctl({"resume"});
    ASSERT_TRUE(logSays("resume")) << service.output();
    ASSERT_TRUE(logSays("A2 on")) << service.output();
    ctl({"next"});
    ASSERT_TRUE(logSays("A3 on")) << service.output();
    ctl({"stop"});
    ASSERT_TRUE(logSays("stop")) << service.output();

    const auto events = wire();
    // Start switches off at once the camera before the first, and the others
    // before the first comes on (a run before may have left one on), then
    // each in turn; Next switches the camera that is on off and the next one
    // on; Stop leaves it on.
    EXPECT_EQ(commandsOn(events), (std::vector<std::string>{"A3 Off", "A2 Off", "A1 On", "A1 Off",
                                                            "A2 On", "A2 Off", "A3 On"}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().text, "open /dev/ttyUSB0 (1:5)");
    EXPECT_EQ(events.back().text, "close");

    for (const WireEvent& e : events) {
        if (!e.send) continue;
        EXPECT_GE(e.send->shortest, 500'000u) << e.text;
        // Paused: nothing at all goes out until Resume.
        EXPECT_FALSE(e.ns > paused && e.ns < resumed) << e.text << " went out while paused";
    }
    // Half a second with no camera on between an Off and the next On; a
    // camera stays on for its second (bounds generous: timing is for benchmarks).
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        if (!events[i].send || !events[i + 1].send) continue;
        const double gap = secondsBetween(events[i].send->end, events[i + 1].ns);
        if (events[i].text.ends_with(" Off")) {
            EXPECT_GE(gap, 0.5) << events[i].text << " then " << events[i + 1].text;
        }
    }
    // Its second runs again from Resume; the camera Next cuts short is on for less.
    const WireEvent* a1Off = find(events, "A1 Off");
    const WireEvent* a2On = find(events, "A2 On");
    const WireEvent* a2Off = find(events, "A2 Off");
    ASSERT_TRUE(a1Off && a2On && a2Off);
    EXPECT_GE(secondsBetween(resumed, a1Off->ns), 1.0);
    EXPECT_LT(secondsBetween(resumed, a1Off->ns), 3.0);
    EXPECT_LT(secondsBetween(a2On->send->end, a2Off->ns), 1.0);
}

// rotavued leaves its camera on when it ends; the next run cannot know which
// one (systemctl restart, a new configuration): every camera goes off before
// its first comes on, so never two are on, and its first camera comes at once.
TEST_F(Rotavued, ARestartSwitchesOffWhatTheLastRunLeftOn) {
    startService({"--port", kByIdPath, "--house", "A", "--units", "1-3", "--seconds", "1"});
    ASSERT_TRUE(logSays("A2 on")) << service.output();
    service.signal(SIGTERM);
    ASSERT_EQ(service.wait(5s), 0) << service.output();
    const std::size_t firstRun = commandsOn(wire()).size();

    // Seconds of 30 this time: the first camera must not wait for them.
    Program restarted{box, "rotavued.2"};
    const std::uint64_t started = monotonicNow();
    ASSERT_TRUE(restarted.start({program("rotavued"), "--port", kByIdPath, "--house", "A",
                                 "--units", "1-3", "--seconds", "30"},
                                busEnv()));
    ASSERT_TRUE(restarted.waitForOutput("A1 on", 15s)) << restarted.output();
    const std::uint64_t firstOn = monotonicNow();
    restarted.signal(SIGTERM);
    EXPECT_EQ(restarted.wait(5s), 0) << restarted.output();

    const std::vector<std::string> all = commandsOn(wire());
    ASSERT_GE(all.size(), firstRun);
    EXPECT_EQ(all[firstRun - 1], "A2 On") << "the first run ended with A2 on";
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(firstRun), all.end()),
              (std::vector<std::string>{"A3 Off", "A2 Off", "A1 On"}));
    std::cout << "the restart's first camera was on " << secondsBetween(started, firstOn)
              << " s after it started\n";
    EXPECT_LT(secondsBetween(started, firstOn), 15.0) << "it waited for its 30 s";
}

TEST_F(Rotavued, ResendsTheCommandCutOffByALostAdapterOnceItIsBack) {
    // The 354th line change falls in the third send (A1 On, after A3 Off and
    // A2 Off), at its 16th pulse (the port's setup raises both lines once):
    // the adapter goes there, and its name finds nothing twice.
    startService({"--port", kByIdPath, "--house", "A", "--units", "1-3", "--seconds", "1"},
                 {{"VIRTUALPORT_FAIL_LINE", "354:EIO"}, {"VIRTUALPORT_FAIL_OPEN", "2:2:ENOENT"}});
    ASSERT_TRUE(logSays("waiting for " + kByIdPath + " to return")) << service.output();
    const std::string status = ctl({"status"});
    std::cout << "rotavuectl status: " << status;
    EXPECT_EQ(status, "waiting (last failure: " + kByIdPath + ": Input/output error)\n");
    // Back off 2 s, then 4 s, then 8 s.
    ASSERT_TRUE(logSays("back: " + kByIdPath + " (port 2)", 16s)) << service.output();
    ASSERT_TRUE(logSays("A1 on")) << service.output();
    ASSERT_TRUE(logSays("A1 off")) << service.output();

    const auto events = wire();
    EXPECT_EQ(
        commandsOn(events),
        (std::vector<std::string>{"A3 Off", "A2 Off", "cut after 15 pulses", "A1 On", "A1 Off"}));
    const std::string opened = "open /dev/ttyUSB0 (1:5)";
    const std::string refused = opened + " failed ENOENT";
    std::vector<std::string> portEvents;
    for (const std::string& text : textsOf(events))
        if (text.rfind("open", 0) == 0 || text == "close" || text.rfind("line failed", 0) == 0)
            portEvents.push_back(text);
    EXPECT_EQ(portEvents, (std::vector<std::string>{opened, "line failed EIO", "close", refused,
                                                    refused, opened}));
    const std::string log = service.output();
    EXPECT_NE(log.find("failure: " + kByIdPath + ": Input/output error"), std::string::npos);
    // One line per distinct reason, not one per attempt.
    const std::string still = "still waiting for " + kByIdPath + ": ";
    EXPECT_NE(log.find(still), std::string::npos);
    EXPECT_EQ(log.find(still), log.rfind(still));
}

TEST_F(Rotavued, NeverUsesAnotherAdapterUnderTheOldKernelName) {
    startService({"--port", "2", "--house", "A", "--units", "1-3", "--seconds", "1"},
                 {{"VIRTUALPORT_FAIL_LINE", "200:EIO"}});
    ASSERT_TRUE(logSays("port 2 is " + kByIdPath)) << service.output();
    ASSERT_TRUE(logSays("waiting for " + kByIdPath + " to return")) << service.output();
    const std::uint64_t lost = monotonicNow();
    // Lost in the second send, at its 19th pulse. Another adapter is plugged in and takes ttyUSB0,
    // with a number and a by-id name of its own; the one the service knows stays away.
    ASSERT_EQ(box.replacePort("ttyUSB0", 7, "usb-Other_Maker_Serial_X9-if00-port0"), "");
    ASSERT_TRUE(logSays("still waiting for " + kByIdPath + ": ", 5s)) << service.output();
    std::this_thread::sleep_for(500ms);

    const auto events = wire();
    for (const WireEvent& e : events) {
        EXPECT_FALSE(e.ns > lost && (e.send || e.text.rfind("open", 0) == 0))
            << e.text << " after the adapter was lost";
    }
    EXPECT_EQ(commandsOn(events), (std::vector<std::string>{"A3 Off", "cut after 18 pulses"}));
    EXPECT_EQ(ctl({"status"}).rfind("waiting", 0), 0u);
}

// The rotation holds the port; commands for other units go out through it,
// each whole, between its own, and rotavuectl returns once each is sent.
TEST_F(Rotavued, SendsRequestedCommandsBetweenItsOwn) {
    startService({"--port", kByIdPath, "--house", "A", "--units", "1-3", "--seconds", "1"});
    ASSERT_TRUE(logSays("A1 on")) << service.output();
    EXPECT_EQ(ctl({"send", "A", "5", "on"}), "");
    const std::uint64_t onReturned = monotonicNow();
    EXPECT_EQ(ctl({"send", "a", "5", "OFF"}), "");
    const std::uint64_t offReturned = monotonicNow();
    ASSERT_TRUE(logSays("A3 on")) << service.output();
    ctl({"stop"});
    ASSERT_TRUE(logSays("stop")) << service.output();

    const auto events = wire();
    std::vector<std::string> rotations;
    std::vector<std::string> requested;
    for (const std::string& text : commandsOn(events))
        (text.rfind("A5 ", 0) == 0 ? requested : rotations).push_back(text);
    EXPECT_EQ(requested, (std::vector<std::string>{"A5 On", "A5 Off"}));
    EXPECT_EQ(rotations, (std::vector<std::string>{"A3 Off", "A2 Off", "A1 On", "A1 Off", "A2 On",
                                                   "A2 Off", "A3 On"}));
    const WireEvent* a5On = find(events, "A5 On");
    const WireEvent* a5Off = find(events, "A5 Off");
    ASSERT_TRUE(a5On && a5Off);
    EXPECT_LE(a5On->send->end, onReturned) << "rotavuectl returned before its command was sent";
    EXPECT_LE(a5Off->send->end, offReturned) << "rotavuectl returned before its command was sent";

    // One process on the port throughout: opened once, every send whole and
    // after the pause that ends the one before, never inside another frame.
    std::size_t opens = 0;
    const WireEvent* previous = nullptr;
    for (const WireEvent& e : events) {
        if (e.text.rfind("open", 0) == 0) ++opens;
        if (!e.send) continue;
        EXPECT_TRUE(e.send->halvesAgree()) << e.text;
        if (previous) {
            EXPECT_GE(secondsBetween(previous->send->end, e.ns), 0.5)
                << previous->text << " then " << e.text;
        }
        previous = &e;
    }
    EXPECT_EQ(opens, 1u);
}

// The transmitter sends on a thread of its own: while a dim by 100 % (an On
// and eight Dims, 5.8 s) is on the wire, rotavuectl is answered. The times
// are printed; the test asks only that the answers came before the dim ended.
TEST_F(Rotavued, AnswersStatusAndPauseWhileALongDimIsOnTheWire) {
    startService({"--port", kByIdPath, "--house", "A", "--units", "1-3", "--seconds", "30"});
    // The first camera comes at once, not after its 30 s.
    ASSERT_TRUE(logSays("A1 on")) << service.output();
    auto dim = ctlInBackground({"send", "B", "dim", "100", "--unit", "5"});
    std::this_thread::sleep_for(1500ms);  // the On and a Dim are out

    const std::uint64_t asked = monotonicNow();
    const std::string status = ctl({"status"});
    const std::uint64_t statusAnswered = monotonicNow();
    ctl({"pause"});
    const std::uint64_t pauseAnswered = monotonicNow();
    EXPECT_EQ(dim->wait(15s), 0) << dim->output();
    std::cout << "rotavuectl status answered in " << secondsBetween(asked, statusAnswered) * 1000
              << " ms, pause in " << secondsBetween(statusAnswered, pauseAnswered) * 1000
              << " ms, with the dim on the wire\n";
    EXPECT_EQ(status.rfind("running: A1 on", 0), 0u) << status;
    EXPECT_EQ(ctl({"status"}).rfind("paused: A1 on", 0), 0u);

    const auto events = wire();
    const WireEvent* lastDim = nullptr;
    for (const WireEvent& e : events)
        if (e.text == "B Dim") lastDim = &e;
    ASSERT_NE(lastDim, nullptr);
    EXPECT_LT(pauseAnswered, lastDim->send->end) << "rotavuectl waited for the dim";
}

// SIGTERM with a request on the wire and two waiting: the one on the wire
// goes out whole, nothing after it, the waiting callers hear why, and
// rotavued ends cleanly.
TEST_F(Rotavued, SigtermLetsTheRequestOnTheWireEndAndRefusesTheWaiting) {
    startService({"--port", kByIdPath, "--house", "A", "--units", "1-3", "--seconds", "30"});
    // The first camera comes at once, not after its 30 s.
    ASSERT_TRUE(logSays("A1 on")) << service.output();
    auto dim = ctlInBackground({"send", "B", "dim", "100", "--unit", "5"});
    std::this_thread::sleep_for(1000ms);
    auto six = ctlInBackground({"send", "B", "6", "on"});
    auto seven = ctlInBackground({"send", "B", "7", "on"});
    std::this_thread::sleep_for(500ms);
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(15s), 0) << service.output();
    EXPECT_EQ(dim->wait(5s), 0) << dim->output();
    EXPECT_EQ(six->wait(5s), 1);
    EXPECT_EQ(seven->wait(5s), 1);
    EXPECT_EQ(six->output(), "rotavuectl: rotavued is stopping\n");
    EXPECT_EQ(seven->output(), "rotavuectl: rotavued is stopping\n");

    const auto events = wire();
    std::vector<std::string> expected{"A3 Off", "A2 Off", "A1 On", "B5 On"};
    expected.insert(expected.end(), 8, "B Dim");
    EXPECT_EQ(commandsOn(events), expected);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().text, "close") << "nothing after the dim but the port's closing";
}

}  // namespace
}  // namespace e2e

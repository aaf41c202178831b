// The window as installed, on a virtual X display: Begin, Stop and Exit
// pressed as a user presses them (a key, mouse clicks, through the X server),
// its rotation judged on the wire.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2efixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class RotavueWindow : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0)
            GTEST_SKIP() << "the window's case needs Xvfb and xdotool (scripts/install-deps.sh)";
        ASSERT_EQ(bus.start(box), "");
        display = ":" + std::to_string(100 + ::getpid() % 800);
        ASSERT_TRUE(xserver.start(
            {"/usr/bin/Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, env()));
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        for (int i = 0; i < 200 && ::access(socket.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(::access(socket.c_str(), F_OK), 0) << xserver.output();
    }

    std::vector<std::string> windowEnv() const {
        return env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"DISPLAY", display},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"QT_FONT_DPI", "96"},
                    {"XDG_CONFIG_DIRS", E2E_PREFIX "/etc/xdg"}});
    }

    std::string xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const Finished run = runProgram(box, argv, windowEnv(), 10s);
        EXPECT_EQ(run.status, 0) << "xdotool " << args.front() << ": " << run.output;
        return run.output;
    }

    // Presses a button by its Alt key, as a user would, in the window.
    void press(const std::string& window, const std::string& keys) {
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", keys});
    }

    // Clicks the middle of a button placed at (left, top, width) twips, the
    // window's own layout unit; 15 twips are a pixel at the 96 dpi asked for.
    void click(const std::string& window, int left, int width) {
        const int kTop = 4680, kHeight = 375;
        xdotool({"mousemove", "--window", window, "--sync", std::to_string((left + width / 2) / 15),
                 std::to_string((kTop + kHeight / 2) / 15)});
        xdotool({"click", "1"});
    }

    // Waits until the wire holds `count` whole sends (a send going out now
    // reads as cut off until its last pulse).
    std::vector<WireEvent> waitForSends(std::size_t count, std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto events = readWire(box.record());
            const auto whole = std::count_if(events.begin(), events.end(), [](const WireEvent& e) {
                return e.send && e.send->whole();
            });
            if (static_cast<std::size_t>(whole) >= count ||
                std::chrono::steady_clock::now() > until)
                return events;
            std::this_thread::sleep_for(50ms);
        }
    }

    void TearDown() override {
        xserver.signal(SIGTERM);
        xserver.wait(3s);
    }

    PrivateBus bus;
    std::string display;
    Program xserver{box, "Xvfb"};
};

TEST_F(RotavueWindow, BeginStopAndExitAsAUserPressesThem) {
    // Saved settings: port 2 (option index 1), 1 s, house A, units 1 to 2.
    std::filesystem::create_directories(box.root() / "config/rotavue");
    std::ofstream(box.root() / "config/rotavue/stngs.dat") << "1,1,\"A\",1,2\r\n";

    Program window(box, "rotavue");
    ASSERT_TRUE(window.start({program("rotavue")}, windowEnv()));
    // The splash shows for a few seconds first.
    const std::string id =
        xdotool({"search", "--sync", "--onlyvisible", "--name", "X10 Camera Rotation"});
    ASSERT_FALSE(id.empty());
    const std::string windowId = id.substr(0, id.find('\n'));

    press(windowId, "alt+b");
    auto events = waitForSends(2, 8s);
    ASSERT_EQ(commandsOn(events), (std::vector<std::string>{"A2 Off", "A1 On"}))
        << describe(events) << window.output();
    // Alt+S is Stop's key and Starting Unit Code's alike, and so only moves
    // the focus between them: Stop is clicked.
    click(windowId, 4200, 1095);
    const std::uint64_t stopped = monotonicNow();
    std::this_thread::sleep_for(1500ms);  // longer than a camera's second
    click(windowId, 5640, 1215);          // Exit
    EXPECT_EQ(window.wait(5s), 0) << window.output();

    events = wire();
    EXPECT_EQ(commandsOn(events), (std::vector<std::string>{"A2 Off", "A1 On"}));
    EXPECT_EQ(events.front().text, "open /dev/ttyUSB0 (1:5)");
    EXPECT_EQ(events.back().text, "close");
    for (const WireEvent& e : events) {
        EXPECT_TRUE(!e.send || e.ns < stopped) << e.text << " after Stop";
    }
    // Exit saves what the boxes hold.
    std::ifstream saved(box.root() / "config/rotavue/stngs.dat");
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_EQ(text.str().rfind("1,1,\"A\",1,2", 0), 0u) << text.str();
}

}  // namespace
}  // namespace e2e

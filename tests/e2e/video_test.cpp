// rotavued as installed with its [video] on the virtual capture device and
// its [http] on loopback: what each camera's stream and still serve, read
// back as a client reads them and decoded, is that camera's picture and
// nothing else, whatever the receiver showed in between (noise, black, the
// others), through a rotation, an alert and a Show; the streams keep coming
// while their cameras are off; a stick pulled out and back leaves the wire as
// it was; and ffmpeg, a real client, reads a stream.

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "e2efixture.h"
#include "httpclient.h"
#include "pictureshown.h"
#include "wire/camerawatch.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::string shown(const std::string& jpeg) {
    return pictureShown(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
}

struct Received {
    std::uint64_t ns;  // CLOCK_MONOTONIC, as the wire's times
    std::string jpeg;
};

// Reads `path` on its own thread until stopped: each part of a stream, or a
// still every 250 ms.
class Reader {
public:
    Reader(std::uint16_t port, std::string path)
        : m_thread([this, port, path = std::move(path)] { run(port, path); }) {}
    ~Reader() { stop(); }

    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    std::vector<Received> received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void run(std::uint16_t port, const std::string& path) {
        if (path.ends_with(".jpg")) {
            while (!m_stop) {
                const httptest::Reply reply = httptest::fetch(port, httptest::get(path));
                if (reply.status == 200) keep(reply.body);
                std::this_thread::sleep_for(250ms);
            }
            return;
        }
        httptest::Connection stream(port, httptest::get(path));
        if (!stream.head()) return;
        while (!m_stop)
            if (auto part = stream.part("rotavueframe", 250ms)) keep(std::move(*part));
    }
    void keep(std::string jpeg) {
        std::lock_guard lock(m_mutex);
        m_received.push_back({monotonicNow(), std::move(jpeg)});
    }

    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::vector<Received> m_received;
    std::thread m_thread;
};

class RotavuedVideo : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(bus.start(box), "");
        port = freePort();
        const std::filesystem::path folder = box.root() / "config" / "rotavue";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "rotavued.conf") << "[video]\n"
                                                << "device = " << kStickByIdPath << "\n"
                                                << "keepalive = 1\n"
                                                << "\n[http]\n"
                                                << "listen = 127.0.0.1:" << port << "\n";
    }

    void TearDown() override {
        service.signal(SIGTERM);
        const int status = service.wait(5s);
        std::cout << "rotavued's log:\n" << service.output();
        if (IsSkipped()) return;
        EXPECT_EQ(status, 0) << "rotavued did not end cleanly on SIGTERM";
        std::vector<wire::Command> commands;
        for (const WireEvent& e : readWire(box.record()))
            if (e.send && e.send->command()) commands.push_back(*e.send->command());
        EXPECT_EQ(wire::twoCamerasOn(commands, 'A', 1, 3).value_or(""), "");
    }

    std::vector<std::string> busEnv(const std::map<std::string, std::string>& extra = {}) const {
        auto all = extra;
        all["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        return env(all);
    }

    void startService(const std::string& seconds,
                      const std::map<std::string, std::string>& extra = {}) {
        ASSERT_TRUE(service.start({program("rotavued"), "--port", kByIdPath, "--house", "A",
                                   "--units", "1-3", "--seconds", seconds},
                                  busEnv(extra)));
        ASSERT_TRUE(
            logSays("http: serving the cameras on http://127.0.0.1:" + std::to_string(port) + "/"))
            << service.output();
    }

    void ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv{program("rotavuectl")};
        argv.insert(argv.end(), args.begin(), args.end());
        const Finished run = runProgram(box, argv, busEnv());
        EXPECT_EQ(run.status, 0) << "rotavuectl " << args.front() << ": " << run.output;
    }

    bool logSays(const std::string& text, std::chrono::milliseconds timeout = 15s) {
        const std::size_t from = m_seen;
        if (!service.waitForOutput(text, timeout, from)) return false;
        m_seen = service.output().find(text, from) + text.size();
        return true;
    }

    // What the device showed, frame by frame, counted by what.
    std::map<std::string, int> deviceShowed() const {
        std::map<std::string, int> count;
        std::ifstream in(box.captureRecord());
        std::string ns, what;
        while (in >> ns && std::getline(in >> std::ws, what)) ++count[what];
        return count;
    }

    PrivateBus bus;
    Program service{box, "rotavued"};
    std::uint16_t port = 0;

private:
    std::size_t m_seen = 0;
};

TEST_F(RotavuedVideo, EachCamerasPicturesAreItsOwnThroughARotationAnAlertAndAShow) {
    // A receiver slow to lock on, past the end of the pause after the On's
    // frames: the service's settle (0.8 s from the frames' end) must cover it.
    // And 3 s of short frames from the 4th second on, across a camera's turn.
    startService("3", {{"VIRTUALCAPTURE_LOCK_MS", "750"}, {"VIRTUALCAPTURE_SHORT", "60:45"}});
    std::vector<std::unique_ptr<Reader>> streams;
    for (const char* camera : {"A1", "A2", "A3"})
        streams.push_back(
            std::make_unique<Reader>(port, std::string("/camera/") + camera + ".mjpeg"));
    Reader stills(port, "/camera/A2.jpg");
    Reader receiver(port, "/receiver.mjpeg");

    ASSERT_TRUE(logSays("A1 on")) << service.output();
    ASSERT_TRUE(logSays("A2 on")) << service.output();
    std::this_thread::sleep_for(1500ms);
    ctl({"alert", "3", "3"});
    ASSERT_TRUE(logSays("alert: A3")) << service.output();
    ASSERT_TRUE(logSays("A2 on")) << service.output();  // back after the alert
    std::this_thread::sleep_for(1500ms);
    ctl({"show", "1"});
    ASSERT_TRUE(logSays("A1 on")) << service.output();
    std::this_thread::sleep_for(3s);
    const std::string cameras = httptest::fetch(port, httptest::get("/cameras.json")).body;
    for (auto& stream : streams) stream->stop();
    stills.stop();
    receiver.stop();

    for (int camera = 1; camera <= 3; ++camera) {
        const std::string name = "A" + std::to_string(camera);
        const std::vector<Received> parts =
            streams[static_cast<std::size_t>(camera - 1)]->received();
        std::cout << name << ".mjpeg: " << parts.size() << " parts\n";
        ASSERT_FALSE(parts.empty()) << name;
        for (const Received& part : parts)
            EXPECT_EQ(shown(part.jpeg), name) << "a part of " << name;
        // On or off, a picture at least every keepalive (1 s), with time to spare.
        for (std::size_t i = 1; i < parts.size(); ++i)
            EXPECT_LT(parts[i].ns - parts[i - 1].ns, 4'000'000'000u) << name << " went quiet";
    }
    const std::vector<Received> fetched = stills.received();
    std::cout << "A2.jpg: " << fetched.size() << " pictures\n";
    ASSERT_FALSE(fetched.empty());
    for (const Received& still : fetched) EXPECT_EQ(shown(still.jpeg), "A2");

    // The receiver showed the others and the noise in between, which no
    // camera's pictures have, and the receiver's stream all of it.
    const auto showed = deviceShowed();
    std::map<std::string, int> served;
    for (const Received& part : receiver.received()) ++served[shown(part.jpeg)];
    for (const char* what : {"A1", "A2", "A3", "noise"}) {
        EXPECT_GT(showed.count(what) ? showed.at(what) : 0, 0) << what;
        EXPECT_GT(served.count(what) ? served.at(what) : 0, 0) << what << " on /receiver.mjpeg";
    }
    EXPECT_EQ(served.count("undecodable"), 0u);

    // The short frames never served, and counted against the cameras they
    // fell on, those of the settles and the cuts against none.
    std::cout << "cameras.json: " << cameras;
    int shortOnACamera = 0;
    for (const char* what : {"A1 short", "A2 short", "A3 short"})
        shortOnACamera += showed.count(what) ? showed.at(what) : 0;
    long dropped = 0;
    for (std::size_t at = cameras.find("\"dropped\":"); at != std::string::npos;
         at = cameras.find("\"dropped\":", at + 1))
        dropped += std::atol(cameras.c_str() + at + 10);
    EXPECT_GT(dropped, 0) << cameras;
    EXPECT_LE(dropped, shortOnACamera) << cameras;
}

TEST_F(RotavuedVideo, AStickPulledOutAndBackLeavesTheWireAsItWas) {
    // Out 4 s after the service first opened it, for 2.5 s: the capture's
    // second try finds it back.
    startService("2", {{"VIRTUALCAPTURE_UNPLUG_AT_MS", "4000:2500"}});
    Reader stream(port, "/camera/A1.mjpeg");
    ASSERT_TRUE(logSays("video: capturing")) << service.output();
    ASSERT_TRUE(logSays("video: waiting: " + kStickByIdPath + " went away")) << service.output();
    ASSERT_TRUE(logSays("video: capturing")) << service.output();
    const std::uint64_t back = monotonicNow();
    ASSERT_TRUE(logSays("A1 on", 20s)) << service.output();
    // Its settle, and the second the judge waits for the wire after a frame.
    std::this_thread::sleep_for(3500ms);
    const std::string cameras = httptest::fetch(port, httptest::get("/cameras.json")).body;
    const double sinceBack = static_cast<double>(monotonicNow() - back) / 1e9;
    stream.stop();
    service.signal(SIGTERM);
    ASSERT_EQ(service.wait(5s), 0);

    // The rotation's cycle as ever, as far as it went.
    const std::vector<std::string> cycle = {"A3 Off", "A2 Off", "A1 On",  "A1 Off", "A2 On",
                                            "A2 Off", "A3 On",  "A3 Off", "A1 On",  "A1 Off",
                                            "A2 On",  "A2 Off", "A3 On"};
    const std::vector<std::string> sent = commandsOn(wire());
    ASSERT_GE(sent.size(), 9u);
    ASSERT_LE(sent.size(), cycle.size());
    EXPECT_EQ(sent, std::vector<std::string>(cycle.begin(), cycle.begin() + sent.size()));
    // Capture went on: the device gave frames after it came back, A1 has a
    // picture of its own taken since, and its stream only ever showed A1.
    std::ifstream record(box.captureRecord());
    std::uint64_t lastFrame = 0;
    for (std::string line; std::getline(record, line);) lastFrame = std::stoull(line);
    EXPECT_GT(lastFrame, back);
    std::cout << "cameras.json: " << cameras;
    const std::size_t a1 = cameras.find("\"camera\":\"A1\"");
    const std::size_t age = cameras.find("\"age_s\":", a1);
    ASSERT_NE(age, std::string::npos) << cameras;
    EXPECT_LT(std::atof(cameras.c_str() + age + 8), sinceBack) << cameras;
    const std::vector<Received> parts = stream.received();
    ASSERT_FALSE(parts.empty());
    for (const Received& part : parts) EXPECT_EQ(shown(part.jpeg), "A1");
}

TEST_F(RotavuedVideo, FfmpegReadsACamerasStream) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "the client's case needs ffmpeg (scripts/install-deps.sh)";
    startService("2");
    ASSERT_TRUE(logSays("A2 on")) << service.output();
    // Once A2 has a picture of its own.
    for (int i = 0; i < 40 && httptest::fetch(port, httptest::get("/camera/A2.jpg")).status != 200;
         ++i)
        std::this_thread::sleep_for(250ms);

    const std::filesystem::path out = box.root() / "ffmpeg";
    std::filesystem::create_directories(out);
    const Finished run = runProgram(
        box,
        {"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-rw_timeout",
         "10000000", "-i", "http://127.0.0.1:" + std::to_string(port) + "/camera/A2.mjpeg",
         "-frames:v", "3", (out / "a2-%d.jpg").string()},
        env(), 20s);
    ASSERT_EQ(run.status, 0) << run.output;
    for (int i = 1; i <= 3; ++i) {
        std::ifstream in(out / ("a2-" + std::to_string(i) + ".jpg"), std::ios::binary);
        const std::string jpeg((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(shown(jpeg), "A2") << "ffmpeg's frame " << i;
    }
}

}  // namespace
}  // namespace e2e

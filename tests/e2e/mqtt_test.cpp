// rotavued as installed, with its rotavued.conf pointing at a real broker:
// a lamp switched from mosquitto_pub goes out through the virtual transmitter
// between the rotation's own commands, and its state comes back retained; a
// recorder's motion topic brings its camera and the rotation goes on after.

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "e2efixture.h"
#include "mosquittobroker.h"
#include "pictureshown.h"
#include "wire/camerawatch.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string kTopic = "rotavue/e2e";

// The members of a flat JSON object without spaces, in any order.
std::set<std::string> members(const std::string& json) {
    std::set<std::string> found;
    if (json.size() < 2 || json.front() != '{' || json.back() != '}') return found;
    std::stringstream inner(json.substr(1, json.size() - 2));
    for (std::string member; std::getline(inner, member, ',');) found.insert(member);
    return found;
}

class RotavuedMqtt : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(bus.start(box), "");
        // Started from inside the namespace: it listens on loopback, which
        // the namespace leaves as it is.
        broker.start();
        writeConf();
    }

    void TearDown() override {
        service.signal(SIGTERM);
        const int status = service.wait(3s);
        std::cout << "rotavued's log:\n" << service.output();
        if (IsSkipped()) return;
        EXPECT_EQ(status, expectedStatus) << "rotavued did not end cleanly on SIGTERM";
        // Never two cameras on, over the whole wire.
        std::vector<wire::Command> commands;
        for (const WireEvent& e : readWire(box.record()))
            if (e.send && e.send->command()) commands.push_back(*e.send->command());
        EXPECT_EQ(wire::twoCamerasOn(commands, 'A', 1, 3).value_or(""), "");
    }

    // In the scratch XDG_CONFIG_HOME every program of the sandbox is given.
    void writeConf(const std::string& more = {}) {
        const std::filesystem::path folder = box.root() / "config" / "rotavue";
        std::filesystem::create_directories(folder);
        const std::filesystem::path password = box.root() / "config" / "mqtt-password";
        std::ofstream(password) << broker.password() << "\n";
        ::chmod(password.c_str(), 0600);
        std::ofstream(folder / "rotavued.conf")
            << "[mqtt]\n"
            << "host = " << broker.host() << "\n"
            << "port = " << broker.port() << "\n"
            << "username = " << support::MosquittoBroker::kUser << "\n"
            << "password_file = " << password.string() << "\n"
            << "client_id = rotavued-e2e\n"
            << "topic = " << kTopic << "\n"
            << "\n[units]\n"
            << "A5 = light, Hall lamp\n"
            << more;
    }

    bool logSays(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        const std::size_t from = m_seen;
        if (!service.waitForOutput(text, timeout, from)) return false;
        m_seen = service.output().find(text, from) + text.size();
        return true;
    }

    support::MosquittoBroker broker;
    PrivateBus bus;
    Program service{box, "rotavued"};
    int expectedStatus = 0;  // rotavued's at the end

private:
    std::size_t m_seen = 0;
};

TEST_F(RotavuedMqtt, SwitchesALampBetweenTheRotationsCommandsAndKeepsItsState) {
    support::Subscription watcher(broker, {kTopic + "/#"});
    ASSERT_TRUE(service.start({program("rotavued"), "--port", kByIdPath, "--house", "A", "--units",
                               "1-3", "--seconds", "1"},
                              env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}})));
    ASSERT_EQ(watcher.waitForTopic(kTopic + "/status", 10s).payload, "online") << service.output();
    ASSERT_TRUE(logSays("A1 on")) << service.output();

    broker.publish(kTopic + "/A5/set", "ON");
    const auto isOn = [](const std::string& payload) {
        return members(payload) == std::set<std::string>{R"("state":"ON")", R"("brightness":255)"};
    };
    ASSERT_TRUE(watcher.waitFor(
        [&](const std::vector<support::MqttMessage>& all) {
            for (const auto& m : all)
                if (m.topic == kTopic + "/A5/state" && isOn(m.payload)) return true;
            return false;
        },
        5s))
        << watcher.describe() << service.output();
    ASSERT_TRUE(logSays("A5 on (request)")) << service.output();
    // The rotation goes on afterwards.
    ASSERT_TRUE(logSays("A2 on")) << service.output();

    // Kept by the broker for whoever subscribes later (Home Assistant after a restart).
    support::Subscription later(broker, {kTopic + "/A5/state"});
    later.sync();
    const auto kept = later.messages();
    ASSERT_EQ(kept.size(), 1u) << later.describe();
    EXPECT_TRUE(kept[0].retained);
    EXPECT_TRUE(isOn(kept[0].payload)) << kept[0].payload;

    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(3s), 0);
    EXPECT_EQ(watcher.waitForTopic(kTopic + "/status", 3s, 1).payload, "offline");

    const auto events = wire();
    std::vector<std::string> rotation;
    std::vector<std::string> requested;
    for (const std::string& text : commandsOn(events))
        (text.rfind("A5 ", 0) == 0 ? requested : rotation).push_back(text);
    EXPECT_EQ(requested, (std::vector<std::string>{"A5 On"}));
    // Its cycle as ever, as far as it went.
    const std::vector<std::string> cycle = {"A3 Off", "A2 Off", "A1 On", "A1 Off",
                                            "A2 On",  "A2 Off", "A3 On", "A3 Off",
                                            "A1 On",  "A1 Off", "A2 On"};
    ASSERT_GE(rotation.size(), 4u);
    ASSERT_LE(rotation.size(), cycle.size());
    EXPECT_EQ(rotation, std::vector<std::string>(cycle.begin(), cycle.begin() + rotation.size()));

    // Whole frames, one after the other with the pause between, on one
    // opening of the port; the lamp's among the rotation's, not after them.
    std::size_t opens = 0;
    const WireEvent* previous = nullptr;
    std::size_t lampAt = 0, sends = 0;
    for (const WireEvent& e : events) {
        if (e.text.rfind("open", 0) == 0) ++opens;
        if (!e.send) continue;
        ++sends;
        EXPECT_TRUE(e.send->halvesAgree()) << e.text;
        if (e.text == "A5 On") lampAt = sends;
        if (previous) {
            EXPECT_GE(static_cast<double>(e.ns) - static_cast<double>(previous->send->end), 0.5e9)
                << previous->text << " then " << e.text;
        }
        previous = &e;
    }
    EXPECT_EQ(opens, 1u);
    EXPECT_GT(lampAt, 1u);
    EXPECT_LT(lampAt, sends);
}

// A recorder's motion topic straight from rotavued.conf: its camera comes
// while the motion lasts and its hold after, then the camera before it, with
// its full seconds, and the rotation goes on.
TEST_F(RotavuedMqtt, AMotionTopicBringsItsCameraAndTheRotationGoesOnAfter) {
    writeConf("\n[alerts]\nhold = 1\nA3 = frigate/driveway/motion\n");
    support::Subscription switched(broker, {kTopic + "/rotation/switched"});
    ASSERT_TRUE(service.start({program("rotavued"), "--port", kByIdPath, "--house", "A", "--units",
                               "1-3", "--seconds", "3"},
                              env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}})));
    ASSERT_TRUE(logSays("mqtt: connected")) << service.output();
    ASSERT_TRUE(logSays("A1 on")) << service.output();

    broker.publish("frigate/driveway/motion", "ON");
    ASSERT_TRUE(logSays("alert: A3")) << service.output();
    ASSERT_TRUE(logSays("A3 on")) << service.output();
    broker.publish("frigate/driveway/motion", "OFF");
    ASSERT_TRUE(logSays("A1 on")) << service.output();
    ASSERT_TRUE(logSays("A2 on", 10s)) << service.output();

    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(3s), 0);
    EXPECT_EQ(commandsOn(wire()),
              (std::vector<std::string>{"A3 Off", "A2 Off", "A1 On", "A1 Off", "A3 On", "A3 Off",
                                        "A1 On", "A1 Off", "A2 On"}));
    ASSERT_TRUE(switched.waitFor(
        [](const std::vector<support::MqttMessage>& all) { return all.size() >= 4; }, 3s))
        << switched.describe();
    std::vector<std::string> reasons;
    for (const support::MqttMessage& m : switched.messages()) {
        const std::set<std::string> event = members(m.payload);
        for (const char* reason : {"rotation", "alert"})
            if (event.count(std::string(R"("reason":")") + reason + '"')) reasons.push_back(reason);
    }
    EXPECT_EQ(reasons, (std::vector<std::string>{"rotation", "alert", "rotation", "rotation"}))
        << switched.describe();
}

// With the receiver captured, each camera's picture goes to its own image
// topic, retained, and Home Assistant discovers an image entity for each:
// every picture published, decoded, is that topic's camera and no other.
TEST_F(RotavuedMqtt, EachCamerasImageIsThatCamera) {
    writeConf("\n[video]\ndevice = " + kStickByIdPath + "\npublish_every = 1\n\n[http]\nlisten = " +
              "127.0.0.1:" + std::to_string(freePort()) + "\n");
    support::Subscription images(broker, {kTopic + "/camera/+/image", "homeassistant/image/#"});
    ASSERT_TRUE(service.start({program("rotavued"), "--port", kByIdPath, "--house", "A", "--units",
                               "1-3", "--seconds", "3"},
                              env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}})));
    const auto pictures = [](const std::vector<support::MqttMessage>& all) {
        std::map<std::string, std::vector<std::string>> byCamera;
        for (const auto& m : all)
            if (m.topic.ends_with("/image") && !m.topic.starts_with("homeassistant/"))
                byCamera[m.topic.substr(kTopic.size() + 8, 2)].push_back(m.payload);
        return byCamera;
    };
    ASSERT_TRUE(images.waitFor(
        [&](const std::vector<support::MqttMessage>& all) { return pictures(all).size() == 3; },
        30s))
        << images.describe() << service.output();

    std::size_t entities = 0;
    for (const auto& [camera, payloads] : pictures(images.messages())) {
        for (const std::string& jpeg : payloads)
            EXPECT_EQ(pictureShown(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end())), camera)
                << "an image on " << kTopic << "/camera/" << camera << "/image";
    }
    for (const auto& m : images.messages())
        entities +=
            m.topic.starts_with("homeassistant/image/") &&
            m.payload.find("\"image_topic\":\"" + kTopic + "/camera/A") != std::string::npos;
    EXPECT_EQ(entities, 3u) << images.describe();
    // The last of each kept for whoever subscribes later.
    support::Subscription later(broker, {kTopic + "/camera/A1/image"});
    later.sync();
    ASSERT_EQ(later.messages().size(), 1u);
    EXPECT_TRUE(later.messages()[0].retained);
}

// A password_file that names a device (a typo for the adapter, say) is
// refused before anything opens it: opening a serial port raises its lines.
TEST_F(RotavuedMqtt, APasswordFileNamingTheAdapterIsRefusedUnopened) {
    std::ofstream(box.root() / "config" / "rotavue" / "rotavued.conf")
        << "[mqtt]\nhost = " << broker.host() << "\nport = " << broker.port()
        << "\nusername = " << support::MosquittoBroker::kUser << "\npassword_file = " << kAdapter
        << "\n";
    ASSERT_TRUE(service.start({program("rotavued"), "--stopped", "--port", kByIdPath, "--house",
                               "A", "--units", "1-3", "--seconds", "1"},
                              env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}})));
    expectedStatus = 2;
    EXPECT_EQ(service.wait(5s), 2) << service.output();
    EXPECT_NE(
        service.output().find(std::string("password_file = ") + kAdapter + ": not a regular file"),
        std::string::npos)
        << service.output();
    for (const WireEvent& e : wire()) EXPECT_NE(e.text.rfind("open", 0), 0u) << e.text;
}

// When the next camera comes on, as Home Assistant is told it, is when the
// wire shows it: after the camera's seconds, its Off's 640 ms on the wire and
// the half second. A late step only makes it later; it is never early.
TEST_F(RotavuedMqtt, NextSwitchIsWhenTheNextCameraComesOnTheWire) {
    support::Subscription states(broker, {kTopic + "/rotation/state"});
    ASSERT_TRUE(service.start({program("rotavued"), "--port", kByIdPath, "--house", "A", "--units",
                               "1-3", "--seconds", "2"},
                              env({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}})));
    ASSERT_TRUE(logSays("A2 on", 15s)) << service.output();
    timespec real{};
    ::clock_gettime(CLOCK_REALTIME, &real);
    const double monotonicToRealNs = static_cast<double>(real.tv_sec) * 1e9 +
                                     static_cast<double>(real.tv_nsec) -
                                     static_cast<double>(monotonicNow());

    // The state published once A1 was on.
    std::string nextSwitch;
    for (const support::MqttMessage& m : states.messages()) {
        const std::set<std::string> state = members(m.payload);
        if (!state.count(R"("camera":"A1")") || !state.count(R"("next":"A2")")) continue;
        for (const std::string& member : state)
            if (member.rfind(R"("next_switch":")", 0) == 0) nextSwitch = member.substr(15, 24);
    }
    ASSERT_EQ(nextSwitch.size(), 24u) << states.describe();
    std::tm utc{};
    int ms = 0;
    ASSERT_EQ(std::sscanf(nextSwitch.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &utc.tm_year,
                          &utc.tm_mon, &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &ms),
              7)
        << nextSwitch;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    const double predictedNs = static_cast<double>(::timegm(&utc)) * 1e9 + ms * 1e6;

    const auto events = wire();
    const WireEvent* a2On = nullptr;
    for (const WireEvent& e : events)
        if (e.text == "A2 On") a2On = &e;
    ASSERT_NE(a2On, nullptr);
    const double lateMs = (static_cast<double>(a2On->ns) + monotonicToRealNs - predictedNs) / 1e6;
    std::cout << "A2 came on " << lateMs << " ms after next_switch " << nextSwitch << "\n";
    EXPECT_GT(lateMs, -50) << "next_switch is after A2 came on";
    EXPECT_LT(lateMs, 450) << "next_switch is too early";
}

}  // namespace
}  // namespace e2e

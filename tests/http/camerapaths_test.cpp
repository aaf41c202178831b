// The video as a client reads it from the server: pictures, streams and the
// list, over a real socket to the real server.

#include "camerapaths.h"

#include <gtest/gtest.h>

#include <thread>

#include "httpclient.h"

namespace {

using namespace std::chrono_literals;
using httptest::fetch;
using httptest::get;

const x10::UnitCode kA2{'A', 2};
const x10::UnitCode kA3{'A', 3};

JpegFrame frame(const std::string& bytes, std::int64_t wallMs = 1'700'000'000'000) {
    JpegFrame f;
    f.bytes = std::make_shared<const std::string>(bytes);
    f.wallMs = wallMs;
    f.width = 720;
    f.height = 480;
    return f;
}

class CameraPathsTest : public testing::Test {
protected:
    void SetUp() override {
        store.setCameras({kA2, kA3});
        serve({});
    }
    void serve(HttpSettings settings) {
        server.reset();
        settings.port = 0;
        auto [started, failure] = HttpServer::start(
            settings, [this](const HttpRequest& request) { return paths.answer(request); });
        ASSERT_FALSE(failure) << failure->description;
        server = std::move(started);
    }
    std::uint16_t port() const { return server->port(); }

    FrameStore store;
    CameraPaths paths{store, 600ms, [] { return std::int64_t{1'700'000'002'500}; }};
    std::unique_ptr<HttpServer> server;
};

TEST_F(CameraPathsTest, APictureIsTheCamerasOwnOnceItHasOne) {
    httptest::Reply none = fetch(port(), get("/camera/A2.jpg"));
    EXPECT_EQ(none.status, 503);
    EXPECT_NE(none.body.find("A2 has no picture yet"), std::string::npos) << none.body;
    store.putCamera(kA2, frame("two"));
    store.putReceiver(frame("receiver only"));
    httptest::Reply two = fetch(port(), get("/camera/a2.jpg"));
    EXPECT_EQ(two.status, 200);
    EXPECT_EQ(two.headers["content-type"], "image/jpeg");
    EXPECT_EQ(two.headers["last-modified"], "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(two.body, "two");
}

TEST_F(CameraPathsTest, WhatIsNoCameraIsNotFound) {
    for (const char* path : {"/camera/A9.jpg", "/camera/A9.mjpeg", "/camera/Q2.jpg",
                             "/camera/A2.png", "/camera/A2", "/camera/", "/", "/cameras"}) {
        EXPECT_EQ(fetch(port(), get(path)).status, 404) << path;
    }
    httptest::Reply post =
        fetch(port(),
              "POST /camera/A2.jpg HTTP/1.1\r\nHost: box\r\nContent-Length: 3\r\n"
              "Connection: close\r\n\r\nabc");
    EXPECT_EQ(post.status, 405);
}

TEST_F(CameraPathsTest, TheListSaysWhatEachCameraHas) {
    store.putCamera(kA2, frame("two"));
    store.setOn(kA2, true);
    store.dropped(kA3);
    httptest::Reply list = fetch(port(), get("/cameras.json"));
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.headers["content-type"], "application/json");
    EXPECT_EQ(list.body,
              "[{\"camera\":\"A2\",\"on\":true,\"last_frame\":\"Tue, 14 Nov 2023 22:13:20 GMT\","
              "\"age_s\":2.500000,\"kept\":1,\"dropped\":0},"
              "{\"camera\":\"A3\",\"on\":false,\"last_frame\":null,\"age_s\":null,\"kept\":0,"
              "\"dropped\":1}]\n");
}

// A stream starts with the camera's last picture, then its own as they
// come, never another camera's; while it is off its last comes again.
TEST_F(CameraPathsTest, ACamerasStreamIsItsOwnAndNeverDriesUp) {
    store.putCamera(kA2, frame("two, before"));
    httptest::Connection stream(port(), get("/camera/A2.mjpeg"));
    auto head = stream.head();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->headers["content-type"], "multipart/x-mixed-replace; boundary=rotavueframe");
    EXPECT_EQ(stream.part(CameraPaths::kBoundary), "two, before");
    store.putCamera(kA3, frame("three"));
    store.putReceiver(frame("nobody's"));
    store.putCamera(kA2, frame("two, again"));
    EXPECT_EQ(stream.part(CameraPaths::kBoundary), "two, again");
    // Nothing new for longer than the keepalive: the last once more.
    EXPECT_EQ(stream.part(CameraPaths::kBoundary, 3s), "two, again");
}

// A client tells a new picture from a repeat, and times it, by its capture time.
TEST(CameraPathsPart, CarriesTheCaptureTimeOnTheMonotonicClock) {
    JpegFrame f = frame("two");
    f.captureNs = 12'345'000'678'901;
    EXPECT_EQ(CameraPaths::part(f),
              "--rotavueframe\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n"
              "X-Timestamp: 12345.000678\r\n\r\ntwo\r\n");
}

TEST_F(CameraPathsTest, TheReceiversStreamHasEveryFrame) {
    httptest::Connection stream(port(), get("/receiver.mjpeg"));
    ASSERT_TRUE(stream.head());
    std::thread producer([this] {
        std::this_thread::sleep_for(100ms);
        store.putReceiver(frame("two"));
        std::this_thread::sleep_for(50ms);
        store.putReceiver(frame("nobody's"));
    });
    EXPECT_EQ(stream.part(CameraPaths::kBoundary), "two");
    EXPECT_EQ(stream.part(CameraPaths::kBoundary), "nobody's");
    producer.join();
}

TEST_F(CameraPathsTest, TheServerEndsWithAStreamOpen) {
    httptest::Connection stream(port(), get("/camera/A3.mjpeg"));
    ASSERT_TRUE(stream.head());
    server.reset();  // a stream waiting for A3's first picture lets it end
    SUCCEED();
}

TEST_F(CameraPathsTest, ALoginIsAskedForAndChecked) {
    HttpSettings settings;
    settings.authorizes = [](std::string_view user, std::string_view password) {
        return user == "rotavue" && password == "secret";
    };
    serve(settings);
    httptest::Reply none = fetch(port(), get("/cameras.json"));
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.headers["www-authenticate"], "Basic realm=\"rotavue\", charset=\"UTF-8\"");
    EXPECT_EQ(
        fetch(port(), get("/cameras.json", "Authorization: Basic cm90YXZ1ZTpzZWNyZQ==\r\n")).status,
        401);
    EXPECT_EQ(
        fetch(port(), get("/cameras.json", "Authorization: Basic cm90YXZ1ZTpzZWNyZXQ=\r\n")).status,
        200);
}

TEST(HttpServerStart, SaysWhyItCannotListen) {
    const auto handler = [](const HttpRequest&) { return HttpResponse::text(200, ""); };
    HttpSettings settings;
    settings.port = 0;
    auto [first, ok] = HttpServer::start(settings, handler);
    ASSERT_TRUE(first);
    settings.port = first->port();
    auto [second, taken] = HttpServer::start(settings, handler);
    EXPECT_FALSE(second);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->kind, HttpFailure::Kind::CannotListen);
    EXPECT_EQ(taken->description, "cannot listen on 127.0.0.1:" + std::to_string(settings.port) +
                                      ": Address already in use");
    settings.host = "localhost";
    auto [third, named] = HttpServer::start(settings, handler);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->kind, HttpFailure::Kind::BadAddress);
    settings.host = "::1";
    settings.port = 0;
    settings.certificatePem = "not a certificate";
    settings.keyPem = "not a key";
    auto [fourth, tls] = HttpServer::start(settings, handler);
    ASSERT_TRUE(tls);
    EXPECT_EQ(tls->kind, HttpFailure::Kind::Tls);
}

}  // namespace

#include "servedreader.h"

#include <chrono>
#include <cstdlib>

#include "fakemachine.h"
#include "httpclient.h"
#include "pictureshown.h"

namespace e2e {

using namespace std::chrono_literals;

namespace {

constexpr char kBoundary[] = "rotavueframe";

// "12345.678901" from a part's header lines, in ns; -1 without one.
std::int64_t captureTimeIn(const std::string& head) {
    const std::string name = "X-Timestamp: ";
    const std::size_t at = head.find(name);
    if (at == std::string::npos) return -1;
    char* end = nullptr;
    const long long seconds = std::strtoll(head.c_str() + at + name.size(), &end, 10);
    if (*end != '.') return -1;
    const long long micros = std::strtoll(end + 1, nullptr, 10);
    return seconds * 1'000'000'000 + micros * 1000;
}

}  // namespace

ServedReader::ServedReader(std::uint16_t port, std::string path, std::string camera)
    : m_path(std::move(path)), m_camera(std::move(camera)), m_thread([this, port] {
          if (m_path.ends_with(".jpg"))
              readStill(port);
          else
              readStream(port);
      }) {}

void ServedReader::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

std::vector<ServedPicture> ServedReader::pictures() const {
    std::lock_guard lock(m_mutex);
    return m_pictures;
}

void ServedReader::readStream(std::uint16_t port) {
    while (!m_stop) {
        httptest::Connection stream(port, httptest::get(m_path));
        if (!stream.head()) {
            std::this_thread::sleep_for(100ms);
            continue;
        }
        bool first = true;
        while (!m_stop) {
            const std::uint64_t asked = monotonicNow();
            auto part = stream.partWithHead(kBoundary, 250ms);
            if (part) {
                keep(std::move(part->body), captureTimeIn(part->head), first);
                first = false;
            } else if (monotonicNow() - asked < 200'000'000) {
                break;  // closed before the wait was out
            }
        }
        if (!m_stop) {
            ++m_reopened;
            std::this_thread::sleep_for(100ms);
        }
    }
}

void ServedReader::readStill(std::uint16_t port) {
    while (!m_stop) {
        const httptest::Reply reply = httptest::fetch(port, httptest::get(m_path));
        if (reply.status == 200) keep(reply.body, -1, false);
        std::this_thread::sleep_for(250ms);
    }
}

void ServedReader::keep(std::string jpeg, std::int64_t captureNs, bool first) {
    ServedPicture picture;
    picture.receivedNs = monotonicNow();
    picture.captureNs = captureNs;
    picture.first = first;
    picture.fresh = captureNs > m_latestCaptureNs;
    if (picture.fresh) m_latestCaptureNs = captureNs;
    picture.bytes = jpeg.size();
    if (jpeg != m_lastBytes) {
        m_lastShown = pictureShown(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
        m_lastBytes = std::move(jpeg);
    }
    picture.shown = m_lastShown;
    std::lock_guard lock(m_mutex);
    m_pictures.push_back(std::move(picture));
}

}  // namespace e2e

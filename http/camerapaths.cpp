#include "camerapaths.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

constexpr std::string_view kCameraPrefix = "/camera/";

// "Tue, 15 Nov 1994 08:12:31 GMT", as Last-Modified wants it.
std::string httpDate(std::int64_t wallMs) {
    const std::time_t seconds = static_cast<std::time_t>(wallMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// "12345.678901": the capture's CLOCK_MONOTONIC time, to the microsecond
// the device stamps it with, so that a client on the same machine can tell
// a fresh picture from a keepalive's repeat and time what it took to come.
std::string monotonicText(std::int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, ns / 1'000'000'000,
                  ns % 1'000'000'000 / 1000);
    return text;
}

std::string code(const x10::UnitCode& camera) { return camera.text(); }

HttpResponse notFound() { return HttpResponse::text(404, "No such camera or page here.\n"); }

}  // namespace

CameraPaths::CameraPaths(const FrameStore& store, std::chrono::milliseconds keepalive,
                         std::function<std::int64_t()> wallMs)
    : m_store(store), m_keepalive(keepalive), m_wallMs(std::move(wallMs)) {}

std::string CameraPaths::part(const JpegFrame& frame) {
    std::string out = "--";
    out += kBoundary;
    out += "\r\nContent-Type: image/jpeg\r\nContent-Length: ";
    out += std::to_string(frame.bytes->size());
    out += "\r\nX-Timestamp: ";
    out += monotonicText(frame.captureNs);
    out += "\r\n\r\n";
    out += *frame.bytes;
    out += "\r\n";
    return out;
}

HttpResponse CameraPaths::answer(const HttpRequest& request) const {
    const std::string_view path = request.path;
    if (path == "/cameras.json") return list();
    if (path == "/receiver.mjpeg") return stream(FrameSource{});
    if (!path.starts_with(kCameraPrefix)) return notFound();
    std::string_view name = path.substr(kCameraPrefix.size());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return notFound();
    const std::string_view kind = name.substr(dot + 1);
    const auto camera = x10::unitCode(name.substr(0, dot));
    if (!camera || !m_store.isCamera(*camera)) return notFound();
    if (kind == "jpg") return picture(*camera);
    if (kind == "mjpeg") return stream(FrameSource{camera});
    return notFound();
}

HttpResponse CameraPaths::picture(const x10::UnitCode& camera) const {
    const std::optional<JpegFrame> frame = m_store.latest(FrameSource{camera});
    if (!frame) {
        HttpResponse none = HttpResponse::text(503, noPictureYet(camera) + "\n");
        none.headers.emplace_back("Retry-After", "5");
        return none;
    }
    HttpResponse response;
    response.contentType = "image/jpeg";
    response.body = *frame->bytes;
    response.headers.emplace_back("Last-Modified", httpDate(frame->wallMs));
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

HttpResponse CameraPaths::stream(const FrameSource& source) const {
    HttpResponse response;
    response.contentType = std::string("multipart/x-mixed-replace; boundary=") + kBoundary;
    response.headers.emplace_back("Cache-Control", "no-cache");
    // A picture a recorder sees at once: the last one, if there is one.
    std::optional<JpegFrame> first = m_store.latest(source);
    auto sequence = std::make_shared<std::uint64_t>(first ? first->sequence : 0);
    auto pending = std::make_shared<std::optional<JpegFrame>>(std::move(first));
    const FrameStore& store = m_store;
    const auto keepalive = m_keepalive;
    response.stream = [&store, keepalive, source, sequence, pending](std::string& next,
                                                                     std::stop_token stop) {
        if (*pending) {
            next = part(**pending);
            pending->reset();
            return true;
        }
        // Waited in slices, so that the server's end is never held up for a keepalive.
        constexpr std::chrono::milliseconds kSlice{250};
        for (auto waited = std::chrono::milliseconds(0); !stop.stop_requested(); waited += kSlice) {
            if (store.closed()) return false;
            if (const auto frame = store.waitNewer(source, *sequence, kSlice, stop)) {
                *sequence = frame->sequence;
                next = part(*frame);
                return true;
            }
            if (waited + kSlice >= keepalive) {
                // The camera is off: its last picture again, so that the stream never dries up.
                if (const auto last = store.latest(source)) {
                    next = part(*last);
                    return true;
                }
                waited = -kSlice;
            }
        }
        return false;
    };
    return response;
}

HttpResponse CameraPaths::list() const {
    const std::int64_t now = m_wallMs();
    std::string json = "[";
    for (const CameraPictures& camera : m_store.cameras()) {
        if (json.size() > 1) json += ',';
        json += "{\"camera\":\"" + code(camera.camera) + "\",\"on\":";
        json += camera.on ? "true" : "false";
        if (camera.last) {
            json += ",\"last_frame\":\"" + httpDate(camera.last->wallMs) + "\"";
            json += ",\"age_s\":" + std::to_string((now - camera.last->wallMs) / 1000.0);
        } else {
            json += ",\"last_frame\":null,\"age_s\":null";
        }
        json += ",\"kept\":" + std::to_string(camera.kept);
        json += ",\"dropped\":" + std::to_string(camera.dropped) + "}";
    }
    json += "]\n";
    HttpResponse response = HttpResponse::text(200, std::move(json));
    response.contentType = "application/json";
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

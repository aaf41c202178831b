#pragma once

// A client of one camera's pictures for the video benchmark: its stream,
// part by part with each part's capture time (X-Timestamp), or its still
// every 250 ms, on a thread of its own. Every picture is decoded and held
// to the camera it was asked for; a picture that came again byte for byte
// (a keepalive's repeat, a still not yet replaced) keeps the verdict of
// the first, so that a long run decodes each picture once.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct ServedPicture {
    std::uint64_t receivedNs = 0;  // CLOCK_MONOTONIC, at the reader
    std::int64_t captureNs = -1;   // X-Timestamp; -1 for a still, which has none
    bool fresh = false;            // a capture time later than any before on this stream
    bool first = false;            // the stream's opening picture, the one it had already
    std::size_t bytes = 0;
    std::string shown;  // pictureShown's word for it
};

class ServedReader {
public:
    // `path` "/camera/A2.mjpeg" or "/camera/A2.jpg"; `camera` "A2".
    ServedReader(std::uint16_t port, std::string path, std::string camera);
    ~ServedReader() { stop(); }
    ServedReader(const ServedReader&) = delete;
    ServedReader& operator=(const ServedReader&) = delete;

    void stop();
    const std::string& camera() const { return m_camera; }
    const std::string& path() const { return m_path; }
    std::vector<ServedPicture> pictures() const;
    // Times the stream had to be opened again (the server closed it).
    int reopened() const { return m_reopened; }

private:
    void readStream(std::uint16_t port);
    void readStill(std::uint16_t port);
    void keep(std::string jpeg, std::int64_t captureNs, bool first);

    const std::string m_path;
    const std::string m_camera;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_reopened = 0;
    std::string m_lastBytes;
    std::string m_lastShown;
    std::int64_t m_latestCaptureNs = -1;
    mutable std::mutex m_mutex;
    std::vector<ServedPicture> m_pictures;
    std::thread m_thread;
};

}  // namespace e2e

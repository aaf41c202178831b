#include "capturethread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "framejpeg.h"
#include "framepacer.h"

namespace {

// The longest a poll waits: how soon a stop request is seen while streaming.
constexpr int kPollMs = 100;

}  // namespace

struct CaptureThread::Shared {
    Shared(std::shared_ptr<V4l2Calls> c, Options o, Reports r)
        : calls(std::move(c)),
          options(std::move(o)),
          reports(std::move(r)),
          fps(options.fps),
          quality(options.quality) {}

    const std::shared_ptr<V4l2Calls> calls;
    const Options options;
    const Reports reports;
    std::atomic<int> fps;
    std::atomic<int> quality;
    std::atomic<std::uint64_t> dropped{0};

    // Held while a report runs, so that none runs once `stopping` is set.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> stopping{false};
    bool finished = false;
};

class CaptureThread::Loop {
public:
    explicit Loop(Shared& shared) : m_shared(shared), m_session(*shared.calls) {}

    void run() {
        std::chrono::milliseconds retry = m_options.firstRetry;
        while (!m_shared.stopping) {
            std::optional<CaptureFailure> failed = m_session.open(m_options.device);
            if (!failed) {
                report(CaptureState{CaptureState::Kind::Capturing, {}});
                failed = stream(retry);
            }
            m_droppedBefore += m_session.dropped();
            m_session.close();
            if (!failed) break;  // asked to stop
            report(CaptureState{CaptureState::Kind::Waiting, *failed});
            std::unique_lock lock(m_shared.mutex);
            m_shared.changed.wait_for(lock, retry, [this] { return m_shared.stopping.load(); });
            retry = std::min(retry * 2, m_options.longestRetry);
        }
    }

private:
    // Until the device fails (its failure) or a stop is asked for (nothing).
    // A whole frame brings the wait before the next attempt back to the first.
    std::optional<CaptureFailure> stream(std::chrono::milliseconds& retry) {
        m_pacer.restart();
        auto lastWhole = std::chrono::steady_clock::now();
        while (!m_shared.stopping) {
            const CaptureSession::Step step = m_session.next(kPollMs);
            m_shared.dropped = m_droppedBefore + m_session.dropped() + m_unencoded;
            for (const std::int64_t ns : step.droppedNs) reportDropped(ns);
            const auto now = std::chrono::steady_clock::now();
            switch (step.kind) {
                case CaptureSession::Step::Kind::Failed:
                    return step.failure;
                case CaptureSession::Step::Kind::Nothing:
                    if (now - lastWhole >= m_options.silentAfter) return silence();
                    continue;
                case CaptureSession::Step::Kind::Frame:
                    lastWhole = now;
                    retry = m_options.firstRetry;
                    deliver(step.frame);
                    continue;
            }
        }
        return std::nullopt;
    }

    void deliver(const CaptureSession::Frame& frame) {
        if (!m_pacer.keep(frame.captureNs, m_shared.fps)) return;
        const CaptureFormat& format = m_session.format();
        auto jpeg = m_encoder.encode(format, frame.bytes, m_shared.quality);
        if (!jpeg) {
            ++m_unencoded;
            reportDropped(frame.captureNs);
            return;
        }
        const std::lock_guard lock(m_shared.mutex);
        if (m_shared.stopping || !m_shared.reports.frame) return;
        m_shared.reports.frame(
            CapturedJpeg{frame.captureNs, std::move(*jpeg), format.width, format.height});
    }

    void reportDropped(std::int64_t captureNs) {
        const std::lock_guard lock(m_shared.mutex);
        if (m_shared.stopping || !m_shared.reports.dropped) return;
        m_shared.reports.dropped(captureNs);
    }

    CaptureFailure silence() const {
        const auto ms = m_options.silentAfter.count();
        std::string text =
            m_options.device.path + " gave no whole frame for " +
            (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
        if (m_session.dropped() > 0)
            text += " (" + std::to_string(m_session.dropped()) + " short or damaged)";
        return {CaptureFailure::Kind::Silent, text};
    }

    void report(const CaptureState& state) {
        if (m_lastState == state) return;
        m_lastState = state;
        const std::lock_guard lock(m_shared.mutex);
        if (m_shared.stopping || !m_shared.reports.state) return;
        m_shared.reports.state(state);
    }

    Shared& m_shared;
    const Options& m_options = m_shared.options;
    CaptureSession m_session;
    FrameJpeg m_encoder;
    FramePacer m_pacer;
    std::optional<CaptureState> m_lastState;
    std::uint64_t m_droppedBefore = 0;  // by the sessions before this one
    std::uint64_t m_unencoded = 0;
};

CaptureThread::CaptureThread(std::shared_ptr<V4l2Calls> calls, Options options, Reports reports)
    : m_shared(std::make_shared<Shared>(std::move(calls), std::move(options), std::move(reports))) {
    m_thread = std::thread([shared = m_shared] {
        Loop(*shared).run();
        const std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->changed.notify_all();
    });
}

CaptureThread::~CaptureThread() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->stopping = true;
    m_shared->changed.notify_all();
    if (m_shared->changed.wait_for(lock, m_shared->options.stopGrace,
                                   [this] { return m_shared->finished; })) {
        lock.unlock();
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

void CaptureThread::setFps(int fps) { m_shared->fps = fps; }

void CaptureThread::setQuality(int quality) { m_shared->quality = quality; }

std::uint64_t CaptureThread::dropped() const { return m_shared->dropped; }

#include "videofeed.h"

#include <QDateTime>
#include <QPointer>
#include <chrono>

#include "rotationcontroller.h"

namespace {

std::int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

FrameOwners ownersOf(const VideoFeed::Options& options) {
    constexpr std::int64_t kMs = 1'000'000;
    FrameOwners owners(options.settleMs * kMs);
    for (const auto& [camera, ms] : options.cameraSettleMs) owners.setSettle(camera, ms * kMs);
    return owners;
}

std::vector<x10::UnitCode> codesOf(const CameraSet& cameras) {
    std::vector<x10::UnitCode> codes;
    for (int unit : cameras.units()) codes.push_back(x10::UnitCode{cameras.house, unit});
    return codes;
}

}  // namespace

VideoFeed::VideoFeed(const Options& options, RotationController& rotation, FrameStore& store,
                     std::shared_ptr<V4l2Calls> calls, QObject* parent)
    : QObject(parent),
      m_rotation(rotation),
      m_store(store),
      m_clockNs(options.clockNs ? options.clockNs : monotonicNs),
      m_judge(store, ownersOf(options),
              [this](const x10::UnitCode& camera, const JpegFrame& frame) {
                  // On the capture's thread (or the timer's): heard on the main one.
                  QMetaObject::invokeMethod(
                      this, [this, camera, frame] { emit cameraFrame(camera, frame); },
                      Qt::QueuedConnection);
              }) {
    followCameras();
    connect(&rotation, &RotationController::happened, this, &VideoFeed::happened);
    connect(&rotation, &RotationController::changed, this, &VideoFeed::followCameras);
    m_judgeLater.setInterval(250);
    connect(&m_judgeLater, &QTimer::timeout, this, [this] { m_judge.judge(m_clockNs()); });
    m_judgeLater.start();

    CaptureThread::Options capture;
    capture.device = {options.device, static_cast<std::uint32_t>(options.width),
                      static_cast<std::uint32_t>(options.height)};
    capture.fps = options.fps;
    capture.quality = options.quality;
    CaptureThread::Reports reports;
    reports.frame = [this](CapturedJpeg captured) {
        const std::int64_t now = m_clockNs();
        JpegFrame frame;
        frame.captureNs = captured.captureNs;
        // The wall clock of its capture, for Last-Modified and the list.
        frame.wallMs = QDateTime::currentMSecsSinceEpoch() - (now - captured.captureNs) / 1'000'000;
        frame.width = static_cast<int>(captured.width);
        frame.height = static_cast<int>(captured.height);
        frame.bytes =
            std::make_shared<const std::string>(captured.jpeg.begin(), captured.jpeg.end());
        m_judge.frame(std::move(frame), now);
    };
    reports.dropped = [this](std::int64_t captureNs) { m_judge.dropped(captureNs, m_clockNs()); };
    reports.state = [this](const CaptureState& state) {
        QMetaObject::invokeMethod(
            this, [this, state] { captureState(state); }, Qt::QueuedConnection);
    };
    m_capture = std::make_unique<CaptureThread>(std::move(calls), capture, std::move(reports));
}

VideoFeed::~VideoFeed() { m_capture.reset(); }

std::uint64_t VideoFeed::dropped() const { return m_capture->dropped(); }

void VideoFeed::happened(const RotationEvent& event) {
    if (event.kind != RotationEvent::Kind::CameraOn && event.kind != RotationEvent::Kind::CameraOff)
        return;
    const x10::UnitCode camera{event.camera.house, event.camera.unit};
    const WireSpan wire{event.wire.startNs, event.wire.framesEndNs};
    const bool on = event.kind == RotationEvent::Kind::CameraOn;
    if (on) {
        m_judge.cameraOn(camera, wire);
    } else {
        m_judge.cameraOff(camera, wire);
    }
    m_store.setOn(camera, on);
}

void VideoFeed::followCameras() {
    // Every camera that can come on has its pictures: the range, skipped or
    // not, and the alerts' cameras.
    CameraSet cameras = m_rotation.plan().cameras();
    if (m_cameras && cameras == *m_cameras) return;
    m_store.setCameras(codesOf(cameras));
    m_cameras = std::move(cameras);
}

void VideoFeed::captureState(const CaptureState& state) {
    const QString now =
        state.kind == CaptureState::Kind::Capturing
            ? QStringLiteral("capturing")
            : QStringLiteral("waiting: ") + QString::fromStdString(state.reason.description);
    if (now == m_state) return;
    m_state = now;
    emit stateChanged(m_state);
}

#pragma once

// The video as the service runs it: the capture on its own thread, each of
// its frames to the receiver's pictures at once and to its camera's once
// judged (framejudge.h), fed with the cameras' commands as the rotation
// tells them (RotationController::happened: CameraOn, CameraOff). The
// rotation never waits on the video, nor the video on the rotation: what
// crosses between them is queued. Qt Core, on the main thread.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cameraset.h"
#include "capturethread.h"
#include "framejudge.h"
#include "framestore.h"

class RotationController;
class V4l2Calls;
struct RotationEvent;

class VideoFeed : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::string device;
        int width = 0;  // 0 by 0: the device's size
        int height = 0;
        int fps = 10;
        int quality = 80;
        int settleMs = 800;
        std::vector<std::pair<x10::UnitCode, int>> cameraSettleMs;
        // CLOCK_MONOTONIC in ns, the clock of the wire times and of the
        // device's timestamps; a test gives its fake stick's.
        std::function<std::int64_t()> clockNs;
    };

    // Starts capturing at once; `calls` are the system's, or a fake's.
    VideoFeed(const Options& options, RotationController& rotation, FrameStore& store,
              std::shared_ptr<V4l2Calls> calls, QObject* parent = nullptr);
    // The capture's thread ends first; no frame or state comes after.
    ~VideoFeed() override;

    // "capturing", or "waiting: <why>" until the device can be used.
    QString state() const { return m_state; }
    // Frames the capture could not keep (short, damaged) since the start.
    std::uint64_t dropped() const;

signals:
    void stateChanged(const QString& state);
    // A frame judged `camera`'s own, once the store has it.
    void cameraFrame(const x10::UnitCode& camera, const JpegFrame& frame);

private:
    void happened(const RotationEvent& event);
    void followCameras();
    void captureState(const CaptureState& state);

    RotationController& m_rotation;
    FrameStore& m_store;
    std::function<std::int64_t()> m_clockNs;
    FrameJudge m_judge;
    std::optional<CameraSet> m_cameras;
    QString m_state = QStringLiteral("waiting: opening the device");
    // Judges what waits when no new frame comes to (a device gone quiet).
    QTimer m_judgeLater;
    // Last: its thread reports into the members above until it has ended.
    std::unique_ptr<CaptureThread> m_capture;
};

#include "imagetopics.h"

#include "rotationcontroller.h"
#include "videofeed.h"

ImageTopics::ImageTopics(BridgeContext context, RotationController& rotation, VideoFeed& feed,
                         int publishEveryMs, QObject* parent)
    : QObject(parent),
      m_context(context),
      m_feed(feed),
      m_publishEveryNs(std::int64_t{publishEveryMs} * 1'000'000) {
    connect(&rotation, &RotationController::happened, this, &ImageTopics::happened);
    connect(&feed, &VideoFeed::cameraFrame, this, &ImageTopics::picture);
    connect(&feed, &VideoFeed::stateChanged, this, &ImageTopics::publishState);
}

void ImageTopics::publishAll() { publishState(m_feed.state()); }

void ImageTopics::publishState(const QString& state) {
    m_context.client.publish(m_context.topic(QStringLiteral("video")), state.toUtf8(), true);
}

void ImageTopics::happened(const RotationEvent& event) {
    // Its first picture of its own after it came on goes out at once.
    if (event.kind == RotationEvent::Kind::CameraOn)
        m_published[{event.camera.house, event.camera.unit}].reset();
}

void ImageTopics::picture(const x10::UnitCode& camera, const JpegFrame& frame) {
    std::optional<std::int64_t>& last = m_published[{camera.house, camera.unit}];
    if (last && frame.captureNs - *last < m_publishEveryNs) return;
    const QByteArray jpeg(frame.bytes->data(), static_cast<qsizetype>(frame.bytes->size()));
    if (m_context.client.publish(
            m_context.topic(
                QStringLiteral("camera/%1/image").arg(QString::fromStdString(camera.text()))),
            jpeg, true))
        last = frame.captureNs;
}

#pragma once

// The cameras' pictures on MQTT: <topic>/camera/A3/image, retained, the
// JPEG bytes as they are (Home Assistant's image entity shows the last one
// after a restart too): a camera's first picture of its own after it came
// on, then at most one every `publishEveryMs` while it stays on; and the
// capture's state on <topic>/video.

#include <QObject>
#include <QString>
#include <map>
#include <utility>

#include "bridgecontext.h"
#include "framestore.h"

class RotationController;
class VideoFeed;
struct RotationEvent;

class ImageTopics : public QObject {
    Q_OBJECT

public:
    ImageTopics(BridgeContext context, RotationController& rotation, VideoFeed& feed,
                int publishEveryMs, QObject* parent = nullptr);

    // The capture's state again (a new connection, Home Assistant back).
    void publishAll();

private:
    void happened(const RotationEvent& event);
    void picture(const x10::UnitCode& camera, const JpegFrame& frame);
    void publishState(const QString& state);

    BridgeContext m_context;
    VideoFeed& m_feed;
    std::int64_t m_publishEveryNs;
    // Per camera: when its last picture went out, by capture time; none
    // since it came on.
    std::map<std::pair<char, int>, std::optional<std::int64_t>> m_published;
};

#include "videosection.h"

#include "beginchecks.h"
#include "common/numbers.h"
#include "common/text.h"

namespace {

// Seconds from `lowMs` to `highMs` as given (neither end rounded into
// range), in ms as every count of seconds is read; 0 is taken as itself, as
// [alerts]' min_show takes it.
std::optional<int> secondsWithin(const QString& text, int lowMs, int highMs) {
    const auto seconds = common::strictNumber(text.toStdString());
    if (!seconds || !(*seconds * 1000 >= lowMs && *seconds * 1000 <= highMs)) return std::nullopt;
    return *seconds == 0 ? 0 : secondsMs(*seconds);
}

std::optional<int> wholeWithin(const QString& text, int low, int high) {
    const auto number = common::wholeNumber(text.toStdString(), low, high);
    if (!number) return std::nullopt;
    return static_cast<int>(*number);
}

// "720x480": a capture size is even both ways (the JPEG's chroma is halved both ways).
bool readSize(const QString& text, VideoConfig& config) {
    const qsizetype x = text.indexOf(u'x');
    if (x < 0) return false;
    const auto width = wholeWithin(text.left(x), 16, 4096);
    const auto height = wholeWithin(text.mid(x + 1), 16, 4096);
    if (!width || !height || *width % 2 != 0 || *height % 2 != 0) return false;
    config.width = *width;
    config.height = *height;
    return true;
}

const QString kSettleSuffix = QStringLiteral(".settle");

class VideoReader {
public:
    explicit VideoReader(VideoConfig& config) : m_config(config) {}

    std::optional<ConfFault> read(const ConfSection& section) {
        for (const ConfEntry& entry : section.entries) {
            if (auto fault = readEntry(entry)) return fault;
        }
        if (m_config.device.isEmpty()) {
            return ConfFault{section.line,
                             QStringLiteral("[video]: give device = the capture device, such as "
                                            "/dev/video0 or a /dev/v4l/by-id/ link")};
        }
        return std::nullopt;
    }

private:
    std::optional<ConfFault> readEntry(const ConfEntry& entry) {
        const QString& key = entry.key;
        const QString& value = entry.value;
        auto refuse = [&](const QString& accepted) {
            return ConfFault{entry.line, QStringLiteral("%1 = %2: %3").arg(key, value, accepted)};
        };
        auto setSeconds = [&](int& into, int lowMs, int highMs, const QString& accepted) {
            const auto ms = secondsWithin(value, lowMs, highMs);
            if (!ms) return std::optional<ConfFault>(refuse(accepted));
            into = *ms;
            return std::optional<ConfFault>();
        };
        auto setWhole = [&](int& into, int low, int high, const QString& accepted) {
            const auto number = wholeWithin(value, low, high);
            if (!number) return std::optional<ConfFault>(refuse(accepted));
            into = *number;
            return std::optional<ConfFault>();
        };

        if (key == QLatin1String("device")) {
            // Opened later, by the capture; nothing here opens or looks at it.
            if (!value.startsWith(u'/'))
                return refuse(QStringLiteral(
                    "give the capture device's absolute path, such as /dev/video0 or a "
                    "/dev/v4l/by-id/ link"));
            m_config.device = value;
            return std::nullopt;
        }
        if (key == QLatin1String("size")) {
            if (!readSize(value, m_config))
                return refuse(
                    QStringLiteral("give width x height in pixels, such as 720x480, each even "
                                   "and from 16 to 4096"));
            return std::nullopt;
        }
        if (key == QLatin1String("fps"))
            return setWhole(m_config.fps, 1, 30,
                            QStringLiteral("give frames per second from 1 to 30"));
        if (key == QLatin1String("quality"))
            return setWhole(m_config.quality, 1, 100,
                            QStringLiteral("give a JPEG quality from 1 to 100"));
        if (key == QLatin1String("settle"))
            return setSeconds(m_config.settleMs, 0, 10000,
                              QStringLiteral("give seconds from 0 to 10"));
        if (key == QLatin1String("keepalive"))
            return setSeconds(m_config.keepaliveMs, 1000, 60000,
                              QStringLiteral("give seconds from 1 to 60"));
        if (key == QLatin1String("publish_every"))
            return setSeconds(m_config.publishEveryMs, 1000, 3600000,
                              QStringLiteral("give seconds from 1 to 3600"));
        if (key.endsWith(kSettleSuffix)) return readCameraSettle(entry, refuse);
        return ConfFault{entry.line,
                         QStringLiteral("%1: not a key of [video]; the keys are device, size, "
                                        "fps, settle, quality, keepalive, publish_every, and a "
                                        "camera's own settle such as A3.settle")
                             .arg(key)};
    }

    template <typename Refuse>
    std::optional<ConfFault> readCameraSettle(const ConfEntry& entry, Refuse refuse) {
        const QString code = entry.key.chopped(kSettleSuffix.size());
        const auto camera = x10::unitCode(code.toStdString());
        if (!camera) {
            return ConfFault{entry.line,
                             QStringLiteral("%1: %2 is not a unit; give a house letter A to P and "
                                            "a unit 1 to 16, such as A3.settle")
                                 .arg(entry.key, code)};
        }
        // Given in two cases, one camera would have two settles.
        for (const CameraSettle& earlier : m_config.cameraSettles) {
            if (earlier.camera != *camera) continue;
            return ConfFault{entry.line, QStringLiteral("%1: given again (first on line %2)")
                                             .arg(entry.key)
                                             .arg(earlier.line)};
        }
        const auto ms = secondsWithin(entry.value, 0, 10000);
        if (!ms) return refuse(QStringLiteral("give seconds from 0 to 10"));
        m_config.cameraSettles.push_back(CameraSettle{*camera, *ms, entry.line});
        return std::nullopt;
    }

    VideoConfig& m_config;
};

}  // namespace

int VideoConfig::settleMsOf(const x10::UnitCode& camera) const {
    for (const CameraSettle& own : cameraSettles) {
        if (own.camera == camera) return own.settleMs;
    }
    return settleMs;
}

std::optional<ConfFault> readVideoSection(const ConfSection& section, VideoConfig& config) {
    return VideoReader(config).read(section);
}

#include "wireevents.h"

std::vector<RotationEvent> WireEvents::sent(const SentCommand& sent, const CameraSet& cameras) {
    const x10::UnitCommand& command = sent.command;
    std::vector<RotationEvent> events;
    RotationEvent out;
    out.command = command;
    out.fromOutside = sent.fromOutside;
    out.wire = sent.wire;
    events.push_back(out);
    const bool switches =
        command.command == x10::Command::On || command.command == x10::Command::Off;
    if (!switches || !cameras.contains(command.house, command.unit)) return events;
    RotationEvent camera;
    camera.camera = {command.house, command.unit};
    camera.wire = sent.wire;
    if (command.command == x10::Command::Off) {
        camera.kind = RotationEvent::Kind::CameraOff;
        events.push_back(camera);
    } else if (sent.fromOutside) {
        camera.kind = RotationEvent::Kind::CameraOn;
        camera.reason = QStringLiteral("request");
        events.push_back(camera);
    } else {
        m_lastOn[{command.house, command.unit}] = sent.wire;
    }
    return events;
}

RotationEvent WireEvents::switchedOn(CameraCode camera, CameraCode previous,
                                     const QString& reason) const {
    RotationEvent event;
    event.kind = RotationEvent::Kind::CameraOn;
    event.camera = camera;
    event.previous = previous;
    event.reason = reason;
    if (const auto on = m_lastOn.find({camera.house, camera.unit}); on != m_lastOn.end())
        event.wire = on->second;
    return event;
}

#pragma once

// The Qt types of the interface's compound values, named in
// local.rotavue.Rotation1.xml for the generated adaptor and proxy.

#include <QList>
#include <QMap>
#include <QMetaType>

// The unit -> seconds map of the Dwell property (a{nd} on the bus).
using UnitSeconds = QMap<short, double>;
Q_DECLARE_METATYPE(UnitSeconds)

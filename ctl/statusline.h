#pragma once

// The rotation's properties as rotavuectl shows them: one line a person
// reads at a glance, or a JSON object for scripts.

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// "running: A2 on, A3 next in 4 s"
QString statusLine(const QVariantMap& properties);
QJsonObject toJson(const QVariantMap& properties);

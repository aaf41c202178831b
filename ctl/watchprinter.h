#pragma once

// rotavuectl watch: one line for every command the rotation sent and for
// every change of its state, as a person reads them or as JSON, one object
// a line, for a script.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariantMap>

class WatchPrinter : public QObject {
    Q_OBJECT

public:
    WatchPrinter(bool json, QTextStream& out) : m_json(json), m_out(out) {}

    // The state the rotation is in now, and its last failure ("" for none).
    void state(const QString& state, const QString& lastError);
    // The rotation came on the bus or left it (rotavued ended, or the window).
    void presence(bool present);
    // The house of the rotation's cameras, for the units it names.
    void setHouse(const QString& house) { m_house = house; }

public slots:
    void commandSent(const QString& house, short unit, const QString& command, short percent,
                     const QString& origin);
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    void print(const QString& line, QJsonObject object);

    bool m_json;
    QTextStream& m_out;
    QString m_lastError;
    QString m_house;
};

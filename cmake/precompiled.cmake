# Qt's headers are most of what our Qt code takes to compile. A target with
# many Qt files parses the ones they share once, as a precompiled header
# (about 4% off a whole build with Qt 6.4 and with Qt 6.8).
#
#   rotavue_precompile_qt_headers(<target> [DBUS] [WIDGETS])
function(rotavue_precompile_qt_headers target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DBUS;WIDGETS" "" "")
    set(headers
        <QObject> <QString> <QStringList> <QByteArray> <QDateTime> <QTimer> <QPointer> <QVariant>
        <QJsonObject> <QJsonDocument> <QJsonArray> <QFile> <QTextStream>
        <functional> <map> <memory> <optional> <string> <vector>)
    if(arg_DBUS)
        list(APPEND headers <QDBusConnection> <QDBusMessage> <QDBusAbstractAdaptor> <QDBusContext>)
    endif()
    if(arg_WIDGETS)
        list(APPEND headers <QWidget> <QLabel> <QPushButton>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

#pragma once

#include <QFont>
#include <QString>

// A font the windows were designed with. Those fonts are rarely installed on
// Linux; the hint makes the fallback the desktop's sans-serif rather than
// whatever comes first.
inline QFont designFont(const QString& family, double points, bool bold = false) {
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

inline QFont designFont(double points, bool bold = false) {
    return designFont(QStringLiteral("MS Sans Serif"), points, bold);
}

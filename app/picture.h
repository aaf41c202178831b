#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The program's drawings are SVG in the resources, rendered at the size and
// pixel density they are shown at.
QPixmap renderPicture(const QString& resource, QSize size, qreal devicePixelRatio);
QIcon applicationIcon();

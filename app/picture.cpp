/*
 * Rasterises SVG resources onto transparent pixmaps, separately for each icon size.
 */
#include "picture.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap renderPicture(const QString& resource, QSize size, qreal devicePixelRatio) {
    // Allocated in device pixels: 16x16 at ratio 2 gives 32x32, while the painter below still
    // works in logical 16x16.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QIcon applicationIcon() {
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(renderPicture(QStringLiteral(":/images/rotavue.svg"), QSize(side, side), 1));
    return icon;
}

/*
 * Paints the picture onto a transparent pixmap from back to front: sheet, text lines, then the
 * round mark over the lower right corner. programIcon repeats the painting at several sizes, so
 * small icons are drawn at their own size rather than scaled down.
 */
#include "demo/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace demo {

// Drawn rather than shipped as an image file: a report sheet with a red mark, readable from 16
// pixels up.
QPixmap programPicture(int size) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates are laid out on a 32-unit grid and u is the pixels per unit. At size 16, u is
    // 0.5 and the sheet measures 10 by 13.5 pixels; pens are held to at least 1 pixel so that
    // lines stay visible.
    const qreal u = size / 32.0;

    const QRectF sheet(5 * u, 2 * u, 20 * u, 27 * u);
    QLinearGradient paper(sheet.topLeft(), sheet.bottomRight());
    paper.setColorAt(0, QColor(255, 255, 255));
    paper.setColorAt(1, QColor(214, 222, 235));
    p.setPen(QPen(QColor(70, 80, 100), std::max<qreal>(1, u)));
    p.setBrush(paper);
    p.drawRoundedRect(sheet, 2 * u, 2 * u);

    p.setPen(QPen(QColor(120, 130, 150), std::max<qreal>(1, 1.5 * u)));
    for (int row = 0; row < 4; ++row) {
        const qreal y = (8 + 4 * row) * u;
        p.drawLine(QPointF(9 * u, y), QPointF((row % 2 ? 17 : 21) * u, y));
    }

    const QRectF mark(15 * u, 16 * u, 15 * u, 15 * u);
    p.setPen(QPen(QColor(120, 0, 0), std::max<qreal>(1, u)));
    p.setBrush(QColor(205, 30, 30));
    p.drawEllipse(mark);
    QFont font;
    font.setBold(true);
    // Truncated to whole pixels: size 16 gives a 6-pixel mark.
    font.setPixelSize(static_cast<int>(12 * u));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(mark, Qt::AlignCenter, QStringLiteral("!"));
    return picture;
}

QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) icon.addPixmap(programPicture(size));
    return icon;
}

}  // namespace demo

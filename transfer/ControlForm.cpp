/*
 * Draws one of two small pictures once, when the widget is constructed; painting then only copies
 * the stored pixmap. The constructor fixes the size, and the resize handler puts it back if an
 * event still brings another.
 */
#include "transfer/ControlForm.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "platform/component/FailureGuard.h"
#include "transfer/ErrorReporting.h"

namespace skiffline {
namespace {

// A sheet of paper with an arrow leaving it (sending) or entering it (receiving).
QPixmap drawPicture(ControlForm::Face face) {
    QPixmap picture(ControlForm::kSide, ControlForm::kSide);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(64, 64, 64), 1));
    p.setBrush(Qt::white);
    // Half-pixel coordinates centre the 1-pixel pen on whole pixels; whole ones would blur each
    // line over two.
    p.drawRect(QRectF(2.5, 2.5, 10, 14));
    p.drawLine(QPointF(4.5, 6.5), QPointF(10.5, 6.5));
    p.drawLine(QPointF(4.5, 9.5), QPointF(10.5, 9.5));
    p.drawLine(QPointF(4.5, 12.5), QPointF(8.5, 12.5));

    const bool sending = face == ControlForm::Face::Sending;
    p.setPen(Qt::NoPen);
    p.setBrush(sending ? QColor(0, 120, 40) : QColor(0, 70, 160));
    QPainterPath arrow;
    // Sending points from x = 9, on the sheet, to 19, beyond its edge at 12.5; receiving runs from
    // 19 back to 9. The head is 4 long either way.
    const qreal tail = sending ? 9 : 19;
    const qreal tip = sending ? 19 : 9;
    const qreal neck = sending ? 15 : 13;
    arrow.moveTo(tail, 11);
    arrow.lineTo(neck, 11);
    arrow.lineTo(neck, 8);
    arrow.lineTo(tip, 13);
    arrow.lineTo(neck, 18);
    arrow.lineTo(neck, 15);
    arrow.lineTo(tail, 15);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return picture;
}

}  // namespace

ControlForm::ControlForm(Face face, QWidget* parent)
    : QWidget(parent), face_(face), picture_(drawPicture(face)) {
    setFixedSize(kSide, kSide);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ControlForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

void ControlForm::resizeEvent(QResizeEvent* event) {
    const auto module = face_ == Face::Sending ? u"FileOUT" : u"FileIN";
    platform::reportFailures(errorReport(), module, u"UserControl_Resize", [&] {
        // A resize made here brings another event, now 20 x 20, which fails this test and ends the
        // recursion.
        if (event->size() != QSize(kSide, kSide)) resize(kSide, kSide);
    });
}

}  // namespace skiffline

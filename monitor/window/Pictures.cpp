#include "monitor/window/Pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "common/ProgramInfo.h"

namespace pagora {
namespace {

QFont PictureFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A status plate: a rounded, shaded field with a lamp on the left and one or two lines.
QPixmap StatusPlate(QColor light, QColor dark, QColor lamp, const QString& title,
                    const QString& detail) {
    QPixmap pixmap(kStatusPictureWidth, kStatusPictureHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, kStatusPictureHeight);
    shade.setColorAt(0, light);
    shade.setColorAt(1, dark);
    painter.setPen(QPen(dark.darker(140), 1));
    painter.setBrush(shade);
    painter.drawRoundedRect(QRectF(0.5, 0.5, kStatusPictureWidth - 1, kStatusPictureHeight - 1), 5,
                            5);
    // Lamp with a highlight.
    QRadialGradient glow(QPointF(17, 17), 13);
    glow.setColorAt(0, lamp.lighter(170));
    glow.setColorAt(1, lamp);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(20, 20), 11, 11);

    painter.setPen(Qt::white);
    if (detail.isEmpty()) {
        painter.setFont(PictureFont(17, true));
        painter.drawText(QRect(40, 0, kStatusPictureWidth - 44, kStatusPictureHeight),
                         Qt::AlignVCenter | Qt::AlignLeft, title);
    } else {
        painter.setFont(PictureFont(14, true));
        painter.drawText(QRect(40, 3, kStatusPictureWidth - 44, 18), Qt::AlignVCenter, title);
        painter.setFont(PictureFont(10, false));
        painter.drawText(QRect(40, 21, kStatusPictureWidth - 44, 15), Qt::AlignVCenter, detail);
    }
    return pixmap;
}

// Radio waves left and right of a mast: the receiver listening for the alarm.
void DrawMast(QPainter& painter, QPointF base, double height, QColor colour, double width) {
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QPointF top(base.x(), base.y() - height);
    painter.drawLine(base, top);
    painter.drawLine(base + QPointF(-height / 4, 0), top);
    painter.drawLine(base + QPointF(height / 4, 0), top);
    for (int ring = 1; ring <= 3; ++ring) {
        const double r = ring * height / 5;
        const QRectF box(top.x() - r, top.y() - r, 2 * r, 2 * r);
        painter.drawArc(box, -40 * 16, 80 * 16);
        painter.drawArc(box, 140 * 16, 80 * 16);
    }
}

}  // namespace

QPixmap StatusOnPicture() {
    return StatusPlate(QColor(70, 190, 80), QColor(20, 120, 40), QColor(40, 220, 60),
                       QStringLiteral("Aktiviert"),
                       QStringLiteral("Analysiere Signal auf Alarmierung \u2026"));
}

QPixmap StatusOffPicture() {
    return StatusPlate(QColor(220, 70, 60), QColor(150, 20, 20), QColor(120, 0, 0),
                       QStringLiteral("Deaktiviert"), QString());
}

QPixmap CaptureFaultPicture() {
    return StatusPlate(QColor(245, 180, 50), QColor(190, 110, 0), QColor(230, 60, 0),
                       QStringLiteral("Keine Tonaufnahme"),
                       QStringLiteral("Neuer Versuch alle 5 Sekunden \u2026"));
}

QPixmap ProductPicture() {
    constexpr int kWidth = 340, kHeight = 106;
    QPixmap pixmap(kWidth, kHeight);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, kWidth, kHeight);
    sky.setColorAt(0, QColor(180, 20, 20));
    sky.setColorAt(1, QColor(90, 0, 10));
    painter.fillRect(0, 0, kWidth, kHeight, sky);
    // A light stripe along the bottom, as on an engine's side.
    painter.fillRect(0, kHeight - 14, kWidth, 6, QColor(250, 210, 40));
    DrawMast(painter, QPointF(48, 86), 56, QColor(255, 255, 255), 2.5);
    painter.setPen(Qt::white);
    painter.setFont(PictureFont(25, true));
    painter.drawText(QRect(96, 12, kWidth - 100, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(kProductCaption));
    painter.setFont(PictureFont(13, false));
    painter.drawText(QRect(98, 52, kWidth - 100, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Alarmierung per SMS"));
    return pixmap;
}

QPixmap QuestionMarkPicture() {
    constexpr int kSide = 30;
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 60, 140), 1.5));
    painter.setBrush(QColor(50, 110, 210));
    painter.drawEllipse(QRectF(2, 2, kSide - 4, kSide - 4));
    painter.setPen(Qt::white);
    painter.setFont(PictureFont(20, true));
    painter.drawText(QRect(0, 0, kSide, kSide), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int side : {16, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(190, 20, 20));
        painter.drawRoundedRect(QRectF(0, 0, side, side), side / 6.0, side / 6.0);
        DrawMast(painter, QPointF(side / 2.0, side * 0.9), side * 0.6, Qt::white,
                 std::max(1.0, side / 16.0));
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace pagora

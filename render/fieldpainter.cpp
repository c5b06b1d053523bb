#include "render/fieldpainter.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QString>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The colours come from a table of kSteps by kSteps, balance by level: a map of a whole field
// then costs a few nanoseconds a pixel, where a colour worked out from its hue would cost tens.
constexpr int kSteps = kFieldSteps;

// The step of `value` on a scale from `low` to `high`: kSteps of them, the first below `low` and
// the last above `high`. It never falls as the value rises. The steps per dB are worked out once, so
// that a step costs a multiplication.
struct Scale {
    double low;
    double stepsPerDb;
};

constexpr Scale kBalanceScale{-kFieldBalanceSpanDb, kSteps / (2.0 * kFieldBalanceSpanDb)};
constexpr Scale kLevelScale{kFieldLevelFloorDb, kSteps / (kFieldLevelTopDb - kFieldLevelFloorDb)};

int Step(double value, const Scale& scale)
{
    const double steps = (value - scale.low) * scale.stepsPerDb;
    if (!(steps > 0.0)) // NaN too
        return 0;
    return std::min(kSteps - 1, static_cast<int>(steps));
}

QColor ColourOfSteps(int balanceStep, int levelStep)
{
    // Hue 0 (red) for the right ear louder, 240 (blue) for the left, 120 (green) between.
    const double hue = 240.0 * (balanceStep + 0.5) / kSteps;
    const double value = 0.2 + 0.8 * (levelStep + 0.5) / kSteps;
    return QColor::fromHsvF(static_cast<float>(hue / 360.0), 0.85f, static_cast<float>(value));
}

const std::vector<QRgb>& ColourTable()
{
    static const std::vector<QRgb> table = [] {
        std::vector<QRgb> colours(static_cast<std::size_t>(kSteps) * kSteps);
        for (int b = 0; b < kSteps; ++b) {
            for (int l = 0; l < kSteps; ++l)
                colours[static_cast<std::size_t>(b) * kSteps + static_cast<std::size_t>(l)] =
                    ColourOfSteps(b, l).rgb();
        }
        return colours;
    }();
    return table;
}

constexpr int kLegendWidth = 132;
constexpr int kLegendHeight = 38;
constexpr int kLegendMargin = 4;
constexpr int kBarLeft = 46;
constexpr int kBarWidth = 80;
constexpr int kBarHeight = 7;

} // namespace

QRgb FieldColour(double balanceDb, double levelDb)
{
    return FieldColourTable()[static_cast<std::size_t>(FieldBalanceStep(balanceDb)) * kSteps
                              + static_cast<std::size_t>(FieldLevelStep(levelDb))];
}

int FieldBalanceStep(double balanceDb)
{
    return Step(balanceDb, kBalanceScale);
}

int FieldLevelStep(double levelDb)
{
    return Step(levelDb, kLevelScale);
}

const QRgb* FieldColourTable()
{
    return ColourTable().data();
}

QSize FieldLegendSize()
{
    return {kLegendWidth, kLegendHeight};
}

QRect FieldLegendPlace(QSize field)
{
    const QSize size = FieldLegendSize();
    return {
        QPoint(field.width() - size.width() - kLegendMargin, field.height() - size.height() - kLegendMargin),
        size};
}

void PaintFieldLegend(QPainter& painter, QPoint topLeft)
{
    painter.save();
    painter.translate(topLeft);
    painter.fillRect(QRect(QPoint(0, 0), FieldLegendSize()), QColor(255, 255, 255, 210));
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawRect(QRect(QPoint(0, 0), FieldLegendSize() - QSize(1, 1)));

    // One bar of each scale, the other at its middle.
    const double middleLevel = (kFieldLevelFloorDb + kFieldLevelTopDb) / 2.0;
    const QRect balanceBar(kBarLeft, 4, kBarWidth, kBarHeight);
    const QRect levelBar(kBarLeft, 21, kBarWidth, kBarHeight);
    for (int i = 0; i < kBarWidth; ++i) {
        const double share = (i + 0.5) / kBarWidth;
        // Left louder on the left.
        const double balance = kFieldBalanceSpanDb * (1.0 - 2.0 * share);
        painter.fillRect(QRect(balanceBar.left() + i, balanceBar.top(), 1, kBarHeight),
                         QColor(FieldColour(balance, middleLevel)));
        const double level = kFieldLevelFloorDb + share * (kFieldLevelTopDb - kFieldLevelFloorDb);
        painter.fillRect(QRect(levelBar.left() + i, levelBar.top(), 1, kBarHeight),
                         QColor(FieldColour(0.0, level)));
    }

    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int textHeight = 9;
    painter.drawText(QRect(4, balanceBar.top() - 1, kBarLeft - 6, textHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Balance"));
    painter.drawText(QRect(4, levelBar.top() - 1, kBarLeft - 6, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Level"));
    const int below = balanceBar.bottom() + 1;
    painter.drawText(QRect(balanceBar.left(), below, kBarWidth, textHeight), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("L +%1").arg(kFieldBalanceSpanDb));
    painter.drawText(QRect(balanceBar.left(), below, kBarWidth, textHeight), Qt::AlignRight | Qt::AlignTop,
                     QStringLiteral("R +%1 dB").arg(kFieldBalanceSpanDb));
    const int belowLevel = levelBar.bottom() + 1;
    painter.drawText(QRect(levelBar.left(), belowLevel, kBarWidth, textHeight), Qt::AlignLeft | Qt::AlignTop,
                     QString::number(kFieldLevelFloorDb));
    painter.drawText(QRect(levelBar.left(), belowLevel, kBarWidth, textHeight), Qt::AlignRight | Qt::AlignTop,
                     QStringLiteral("%1 dB").arg(kFieldLevelTopDb));
    painter.restore();
}

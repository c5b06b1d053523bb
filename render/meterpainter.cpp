/*
 * Draws two level bars into an image, translating decibels to whole pixels. MeterBar gives each
 * row's rectangle and MeterPixels the length to fill; the painting then lays trough, peak, RMS,
 * near-full red and held mark over one another, so their order decides which colour shows.
 */
#include "render/meterpainter.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLetterWidth = 9; // "L" and "R" before the bars
constexpr int kBarHeight = 8;
constexpr int kRowPitch = 11; // from one bar's top to the next one's
constexpr int kTopMargin = 1;

const QColor kTrough(200, 200, 200); // the bar's empty part
const QColor kRms(52, 101, 164);     // the RMS level
const QColor kPeak(114, 159, 207);   // the peak level beyond the RMS
const QColor kHold(32, 74, 135);     // the held peak
const QColor kNearFull(204, 0, 0);   // the last 3 dB below full scale, where the peak reaches it
constexpr double kNearFullDb = -3.0;

} // namespace

int MeterPixels(double db, int length)
{
    // Negated so that NaN also gives 0.
    if (!(db > kMeterFloorDb))
        return 0;
    // On the 91-pixel bar, -3 dB is 57/60 of the scale: 86.45, so 86 pixels.
    const double fraction = std::min(1.0, (db - kMeterFloorDb) / -kMeterFloorDb);
    return static_cast<int>(std::floor(fraction * length));
}

QRect MeterBar(int row)
{
    // Row 1 starts at 1 + 11 = 12 and covers pixel rows 12 to 19, within the 21-pixel height.
    return {kLetterWidth, kTopMargin + row * kRowPitch, kMeterWidth - kLetterWidth, kBarHeight};
}

void PaintMeters(QImage& image, QColor background, const MeterReading& left, const MeterReading& right)
{
    image.fill(background);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);

    const MeterReading* readings[] = {&left, &right};
    for (int row = 0; row < 2; ++row) {
        const MeterReading& reading = *readings[row];
        const QRect bar = MeterBar(row);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, bar.top() - 1, kLetterWidth, bar.height() + 2),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         row == 0 ? QStringLiteral("L") : QStringLiteral("R"));
        painter.fillRect(bar, kTrough);

        const int rms = MeterPixels(reading.rmsDb, bar.width());
        // An RMS above the peak stretches the peak length, so the red below covers it too.
        const int peak = std::max(rms, MeterPixels(reading.peakDb, bar.width()));
        painter.fillRect(QRect(bar.left(), bar.top(), peak, bar.height()), kPeak);
        painter.fillRect(QRect(bar.left(), bar.top(), rms, bar.height()), kRms);
        const int nearFull = MeterPixels(kNearFullDb, bar.width());
        if (peak > nearFull)
            painter.fillRect(QRect(bar.left() + nearFull, bar.top(), peak - nearFull, bar.height()),
                             kNearFull);

        const int hold = MeterPixels(reading.holdDb, bar.width());
        // The mark is the last pixel column of its level, hold - 1, so a length of 0 has none to
        // draw.
        if (hold > 0)
            painter.fillRect(QRect(bar.left() + std::min(hold, bar.width()) - 1, bar.top(), 1, bar.height()),
                             kHold);
    }
}

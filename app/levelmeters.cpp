#include "app/levelmeters.h"

#include "app/storedlayout.h"
#include "audio/engine/audiolayer.h"
#include "audio/mix/outputstage.h"
#include "render/meterpainter.h"

#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int kStateHeight = 12; // the line below the bars

} // namespace

LevelMeters::LevelMeters(QWidget* parent)
    : QWidget(parent)
    , bars_(kMeterWidth, kMeterHeight, QImage::Format_RGB32)
{
    setFixedSize(kMeterWidth, kMeterHeight + kStateHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents); // the field's, beneath the sprites
    setAccessibleName(tr("Level meters"));
    connect(&timer_, &QTimer::timeout, this, [this] { Read(); });
}

void LevelMeters::SetState(const QString& state)
{
    state_ = state;
    setAccessibleDescription(state);
    update();
}

void LevelMeters::showEvent(QShowEvent*)
{
    // The screen's pace: a reading per frame it shows.
    const qreal rate = screen() ? screen()->refreshRate() : 60.0;
    timer_.start(std::max(1, static_cast<int>(std::lround(1000.0 / (rate > 0 ? rate : 60.0)))));
    sinceLastRead_.start();
    AudioOutputStage().Meter().Take(); // what was measured while hidden is old
}

void LevelMeters::hideEvent(QHideEvent*)
{
    timer_.stop();
    left_.Reset();
    right_.Reset();
}

void LevelMeters::Read()
{
    const StereoLevel level = AudioOutputStage().Meter().Take();
    const std::chrono::milliseconds elapsed(sinceLastRead_.restart());
    PaintMeters(bars_, kBackgroundGrey, left_.Update(level.left.peak, level.left.rms, elapsed),
                right_.Update(level.right.peak, level.right.rms, elapsed));
    barsPainted_ = true;
    update();
}

void LevelMeters::paintEvent(QPaintEvent*)
{
    // The bars at rest are painted for the first paint, not while the window is being made: their
    // scale is the first text drawn, which loads a font and shapes text (about 2 ms), work that the
    // first paint's labels need anyway, and the window then shows that much sooner.
    if (!barsPainted_) {
        PaintMeters(bars_, kBackgroundGrey, {}, {});
        barsPainted_ = true;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, bars_);
    if (!state_.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(9);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, kMeterHeight, width(), kStateHeight), Qt::AlignRight | Qt::AlignVCenter,
                         state_);
    }
}

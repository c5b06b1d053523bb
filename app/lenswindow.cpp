/*
 * Shows how the exact mix is computed for the current scene, as formulas with live numbers,
 * figures and plotted curves. While the window is visible a timer polls the scene and the mix
 * heard, and when either has changed one method rewrites the labels and moves the plots' points.
 * The curves come from the same stage functions as the figures and are computed once, at
 * construction; each plot keeps them as an image and draws the moving points over it. The
 * constructor also runs that rewriting method on sample scenes, to fix the sizes of labels and
 * window before the first real refresh.
 */
#include "app/lenswindow.h"

#include "app/keyactions.h"
#include "app/storedlayout.h"
#include "app/windowtitle.h"
#include "audio/mix/spatialdsp.h"
#include "audio/mix/spatialdsp_block.h"
#include "scene/formatvalue.h"
#include "scene/normalizeangle.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace {

// Stands for a coordinate that does not exist: a gap in a curve, or a curve without a current
// point. NaN compares unequal to itself, so code that compares points has to test for it with
// isnan.
constexpr double kNowhere = std::numeric_limits<double>::quiet_NaN();

// The plots' colours: the first curve of a plot, and the second.
const QColor kFirstCurve(32, 74, 135);
const QColor kSecondCurve(206, 92, 0);

// The farthest the sprites' centres can be apart, in the scene's metres (pixels / 20), rounded up:
// the end of the distance plot.
const double kFarthest = std::ceil(std::hypot(kClientArea.width(), kClientArea.height()) / 20.0);

// What the note above the figures says of the mix heard: the figures are the exact mix's; for a
// pan law, its own four gains too (before the matching of its loudness).
QString HeardNote(const MixChoice& heard, const SceneValues& scene)
{
    if (heard.law == Law::Exact)
        return LensWindow::tr("The exact mix is heard (1): these are its figures.");
    if (heard.law == Law::Binaural)
        return LensWindow::tr("The binaural mix is heard (B or 2). These figures describe the exact mix, "
                              "which 1 brings back.");
    QString note = LensWindow::tr("Heard: %1 (3 to 5 choose the law, D the distance model, N the loudness "
                                  "matching). These figures describe the exact mix, which 1 brings back.")
                       .arg(HeardMixText(heard));
    // Without gains for this law the optional is empty, and the note ends after the name of the
    // mix.
    if (const std::optional<MixGains> gains = LawGains(heard.law, heard.model, scene)) {
        const QLocale locale;
        const auto gain = [&locale](double value) { return locale.toString(value, 'f', 3); };
        note += LensWindow::tr(" The law's own gains: L←L %1, L←R %2, R←L %3, R←R %4; level %5 dB.")
                    .arg(gain(gains->leftFromLeft), gain(gains->leftFromRight), gain(gains->rightFromLeft),
                         gain(gains->rightFromRight), locale.toString(LevelDb(*gains), 'f', 1));
    }
    return note;
}

// A factor or a gain as the lens shows it: a fixed number of decimals, the user's decimal
// separator, and no sign on what rounds to zero.
QString Number(double value, int decimals)
{
    // With 4 decimals, -0.00003 becomes -0.3, which rounds to a zero, so the value is replaced by
    // plain 0 and shows as 0.0000, not -0.0000.
    if (std::round(value * std::pow(10.0, decimals)) == 0.0)
        value = 0.0;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

QString Factor(double value)
{
    return Number(value, 4);
}

QString Degrees(float value)
{
    return FormatValue(value) + QStringLiteral("°");
}

QString Metres(float value)
{
    return FormatValue(value) + QStringLiteral(" m");
}

QString Decibels(double value)
{
    return Number(value, 2) + QStringLiteral(" dB");
}

// The difference of the orientations as the orientation stage takes it, before it is folded.
float UnfoldedDifference(const SceneValues& scene)
{
    // Subtracts in double and rounds to float once, at the end, so that the difference shown
    // agrees with the one the stage works from.
    return NormalizeAngle(
        static_cast<float>(static_cast<double>(scene.camRot) - static_cast<double>(scene.srcRot)));
}

bool SameScene(const SceneValues& a, const SceneValues& b)
{
    // Compares bit patterns, not values: a NaN then equals itself and does not force a rewrite on
    // each tick, while 0 and -0 count as different, which costs one needless rewrite.
    const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    return bits(a.camRot) == bits(b.camRot) && bits(a.srcRot) == bits(b.srcRot)
           && bits(a.distance) == bits(b.distance) && bits(a.relAngle) == bits(b.relAngle);
}

// The curves, each point from the mix's own stage function for that input.

CurvePlot OrientationCurve()
{
    CurvePlot plot;
    plot.xMax = 360.0;
    plot.xTicks = {0.0, 90.0, 180.0, 270.0, 360.0};
    plot.yTicks = {0.0, 0.5, 1.0};
    PlotCurve pass{{}, {kNowhere, kNowhere}, kFirstCurve};
    // Half-degree steps are exact in a float. Step 720 is included, so the curve reaches the right
    // edge at 360 degrees.
    for (int step = 0; step <= 720; ++step) {
        const float difference = static_cast<float>(step) / 2.0f;
        pass.points.emplace_back(difference, MakeMixStages(difference, 0.0f, 0.0f, 0.0f).pass);
    }
    plot.curves = {std::move(pass)};
    return plot;
}

CurvePlot DistanceCurve()
{
    CurvePlot plot;
    plot.xMax = kFarthest;
    for (double tick = 0.0; tick <= kFarthest; tick += 5.0)
        plot.xTicks.push_back(tick);
    plot.yMax = 3.0;
    plot.yTicks = {0.0, 1.0, 2.0, 3.0};
    PlotCurve width{{}, {kNowhere, kNowhere}, kFirstCurve};
    PlotCurve level{{}, {kNowhere, kNowhere}, kSecondCurve};
    constexpr int kSteps = 1040;
    // Starts at 1 because at distance 0 the stage is left out and has neither a width nor a
    // divisor to plot.
    for (int step = 1; step <= kSteps; ++step) {
        const float distance = static_cast<float>(kFarthest * step / kSteps);
        const MixStages stages = MakeMixStages(0.0f, 0.0f, distance, 0.0f);
        width.points.emplace_back(distance, stages.width);
        // The plot shows the gain where the label beside it shows the divisor: at D = 4 m the
        // label reads 2 and the curve stands at 0.5, while the width factor is 4 / 4 = 1.
        level.points.emplace_back(distance, 1.0 / stages.levelDivisor);
    }
    plot.curves = {std::move(width), std::move(level)};
    return plot;
}

CurvePlot BearingCurve()
{
    CurvePlot plot;
    plot.xMax = 360.0;
    plot.xTicks = {0.0, 90.0, 180.0, 270.0, 360.0};
    plot.yTicks = {0.0, 0.5, 1.0};
    // One curve for each branch: the right sample joining the left, then the left joining the
    // right.
    PlotCurve toLeft{{}, {kNowhere, kNowhere}, kFirstCurve};
    PlotCurve toRight{{}, {kNowhere, kNowhere}, kSecondCurve};
    for (int step = 0; step < 720; ++step) {
        const float angle = static_cast<float>(step) / 2.0f;
        const MixStages stages = MakeMixStages(0.0f, 0.0f, 0.0f, angle);
        const double pan = MakeBlockMix(stages).share;
        // Both curves get a point for each angle, a NaN in the one whose branch does not apply. At
        // 90 degrees the first curve has the pan amount and the second a gap; from 180 degrees on
        // it is the other way round, so no line joins the two branches.
        toLeft.points.emplace_back(angle, stages.rightward ? kNowhere : pan);
        toRight.points.emplace_back(angle, stages.rightward ? pan : kNowhere);
    }
    plot.curves = {std::move(toLeft), std::move(toRight)};
    return plot;
}

// A label that shows a figure: the number is its text, and what the number is its description,
// both for a screen reader.
QLabel* ValueLabel(const char* name, const QString& description, QWidget* parent,
                   const QString& widest = QStringLiteral("359.50°"))
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleDescription(description);
    // The right alignment is also a mark: the constructor reads it when it fixes the sizes, and
    // gives the extra digit's width to the other labels.
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QFontMetrics metrics(label->font());
    label->setMinimumWidth(metrics.horizontalAdvance(widest));
    return label;
}

QLabel* FormulaLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Keeps QLabel from guessing whether the text is markup; the line breaks in the longer
    // formulas still work as plain newlines.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* NameLabel(const QString& text, QWidget* parent)
{
    return new QLabel(text, parent);
}

// The milliseconds between two frames of the screen that shows `widget`.
int FrameMilliseconds(const QWidget& widget)
{
    const qreal rate = widget.screen() ? widget.screen()->refreshRate() : 60.0;
    // At 60 Hz this is 16.67 ms, rounded to 17; at 144 Hz, 7. It stays at 1 or more because a
    // QTimer with interval 0 fires whenever the event loop is idle. A missing screen or a rate of
    // zero counts as 60 Hz.
    return std::max(1, static_cast<int>(std::lround(1000.0 / (rate > 0 ? rate : 60.0))));
}

} // namespace

LensPlot::LensPlot(const QString& name, CurvePlot plot, QWidget* parent)
    : QWidget(parent)
    , plot_(std::move(plot))
{
    setAccessibleName(name);
}

// Takes one point for each curve, in the order the curves were added; the longer of the two lists
// is cut to the shorter. A repaint is asked for only when a point has really moved.
void LensPlot::SetPoints(const std::vector<QPointF>& points, const QString& description)
{
    bool moved = false;
    for (std::size_t k = 0; k < plot_.curves.size() && k < points.size(); ++k) {
        QPointF& now = plot_.curves[k].now;
        // Two NaNs count as the same place. With plain == a curve without a current point would
        // seem to move on each call and be repainted for nothing.
        const bool same = (now.x() == points[k].x() || (std::isnan(now.x()) && std::isnan(points[k].x())))
                          && (now.y() == points[k].y() || (std::isnan(now.y()) && std::isnan(points[k].y())));
        if (!same) {
            now = points[k];
            moved = true;
        }
    }
    setAccessibleDescription(description);
    if (moved)
        update();
}

QSize LensPlot::sizeHint() const
{
    return {140, 90};
}

void LensPlot::paintEvent(QPaintEvent*)
{
    // The curves stay: they are painted again only for a new size.
    if (curves_.size() != size() * devicePixelRatio() || curves_.isNull()) {
        // The image is as large as the widget in device pixels and carries the ratio, so painting
        // on it still uses the widget's own coordinates: a plot of 140 by 90 at ratio 2 gets an
        // image of 280 by 180.
        curves_ = QImage(size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        curves_.setDevicePixelRatio(devicePixelRatio());
        // A new QImage holds undefined pixels, so it has to be cleared before the curves are
        // painted on it.
        curves_.fill(Qt::transparent);
        QPainter painter(&curves_);
        painter.setFont(font());
        PaintCurvePlotCurves(painter, rect(), plot_);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, curves_);
    PaintCurvePlotPoints(painter, rect(), plot_);
}

// Builds the boxes from top to bottom, then measures and fixes the sizes. The measuring calls
// ShowFigures, which writes to the labels and plots through their member pointers, so a new figure
// must be created before that step. `beside` must not be null, as Open reads the main window
// through it.
LensWindow::LensWindow(const Scene& scene, std::function<MixChoice()> heard, QWidget* beside)
    : QWidget(beside, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , scene_(scene)
    , heard_(std::move(heard))
{
    setWindowTitle(tr("Vortelle lens"));
    setAccessibleName(tr("Lens: the exact mix's stages and gains"));
    // The keyboard stays with the main window, where the sprites are moved.
    setAttribute(Qt::WA_ShowWithoutActivating);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    mixNote_ = new QLabel(this);
    mixNote_->setObjectName(QStringLiteral("mixNote"));
    mixNote_->setWordWrap(true);
    layout->addWidget(mixNote_);

    // Each stage: a row for each figure (what it is, its formula with the scene's numbers, the
    // figure), and its curve on the right.
    const auto stageBox = [&](const QString& title, LensPlot*& plot, CurvePlot curves, const char* objectName,
                              const QString& plotName) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(6, 6, 6, 6);
        grid->setColumnStretch(1, 1);
        // `plot` is a reference to one of the window's member pointers, so this assignment is what
        // sets orientationPlot_, distancePlot_ or bearingPlot_. Qt's parent, the box, owns the
        // widget.
        plot = new LensPlot(plotName, curves, box);
        plot->setObjectName(QString::fromLatin1(objectName));
        layout->addWidget(box);
        return std::pair{box, grid};
    };
    const auto addRow = [](QGridLayout* grid, QLabel* name, QLabel* formula, QLabel* value) {
        // An empty QGridLayout already reports one row, so the first figure lands on row 1 and row
        // 0 stays empty. The name and the figure may be null, which leaves a row with a formula
        // alone.
        const int row = grid->rowCount();
        if (name)
            grid->addWidget(name, row, 0);
        grid->addWidget(formula, row, 1);
        if (value)
            grid->addWidget(value, row, 2, Qt::AlignRight | Qt::AlignVCenter);
    };

    {
        auto [box, grid] = stageBox(tr("1. Orientation difference d: the cross-fade amount t"),
                                    orientationPlot_, OrientationCurve(), "orientationPlot",
                                    tr("Cross-fade amount over the orientation difference"));
        orientationInput_ = FormulaLabel(box);
        orientationDifference_ = ValueLabel("orientationDifference", tr("orientation difference d"), box);
        passFormula_ = FormulaLabel(box);
        pass_ = ValueLabel("pass", tr("cross-fade amount t"), box);
        orientationMix_ = FormulaLabel(box);
        addRow(grid, NameLabel(tr("difference d"), box), orientationInput_, orientationDifference_);
        addRow(grid, NameLabel(tr("cross-fade t"), box), passFormula_, pass_);
        addRow(grid, nullptr, orientationMix_, nullptr);
        // Added after the rows because its span is the row count at this moment; a row added later
        // would run on below the plot.
        grid->addWidget(orientationPlot_, 0, 3, grid->rowCount(), 1);
    }
    {
        auto [box, grid] =
            stageBox(tr("2. Distance: floored, the width factor w and the level step"), distancePlot_,
                     DistanceCurve(), "distancePlot", tr("Width factor and level gain over the distance"));
        flooredFormula_ = FormulaLabel(box);
        flooredDistance_ = ValueLabel("flooredDistance", tr("floored distance D"), box);
        widthFormula_ = FormulaLabel(box);
        width_ = ValueLabel("width", tr("width factor w"), box);
        distanceMix_ = FormulaLabel(box);
        levelFormula_ = FormulaLabel(box);
        levelDivisor_ = ValueLabel("levelDivisor", tr("level step divisor D / 2"), box);
        addRow(grid, NameLabel(tr("floored D"), box), flooredFormula_, flooredDistance_);
        // The names of the two curves' figures in the curves' colours.
        QLabel* widthName = NameLabel(tr("width w"), box);
        widthName->setStyleSheet(QStringLiteral("color: %1").arg(kFirstCurve.name()));
        QLabel* levelName = NameLabel(tr("level step"), box);
        levelName->setStyleSheet(QStringLiteral("color: %1").arg(kSecondCurve.name()));
        addRow(grid, widthName, widthFormula_, width_);
        addRow(grid, nullptr, distanceMix_, nullptr);
        addRow(grid, levelName, levelFormula_, levelDivisor_);
        grid->addWidget(distancePlot_, 0, 3, grid->rowCount(), 1);
    }
    {
        auto [box, grid] = stageBox(tr("3. Relative angle a: the pan amount p"), bearingPlot_, BearingCurve(),
                                    "bearingPlot", tr("Pan amount over the relative angle"));
        bearingInput_ = FormulaLabel(box);
        relativeAngle_ = ValueLabel("relativeAngle", tr("relative angle a"), box);
        bearingFormula_ = FormulaLabel(box);
        bearingT_ = ValueLabel("bearingT", tr("t of the relative angle"), box);
        panFormula_ = FormulaLabel(box);
        panAmount_ = ValueLabel("panAmount", tr("pan amount p"), box);
        bearingMix_ = FormulaLabel(box);
        addRow(grid, NameLabel(tr("angle a"), box), bearingInput_, relativeAngle_);
        addRow(grid, NameLabel(tr("t"), box), bearingFormula_, bearingT_);
        addRow(grid, NameLabel(tr("pan p"), box), panFormula_, panAmount_);
        addRow(grid, nullptr, bearingMix_, nullptr);
        grid->addWidget(bearingPlot_, 0, 3, grid->rowCount(), 1);
    }
    {
        auto* box = new QGroupBox(tr("Gains: what one unit of each channel gives each output"), this);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(6, 6, 6, 6);
        leftFromLeft_ = ValueLabel("leftFromLeft", tr("left output from the left channel"), box);
        leftFromRight_ = ValueLabel("leftFromRight", tr("left output from the right channel"), box);
        rightFromLeft_ = ValueLabel("rightFromLeft", tr("right output from the left channel"), box);
        rightFromRight_ = ValueLabel("rightFromRight", tr("right output from the right channel"), box);
        // A negative figure in decibels is longer than the default sample of an angle, so these
        // two labels reserve their width with a sample of their own.
        balanceDb_ = ValueLabel("balanceDb", tr("balance, positive when the left ear gets more"), box,
                                QStringLiteral("-100.00 dB"));
        levelDb_ = ValueLabel("levelDb", tr("level, 0 dB where the music passes unchanged"), box,
                              QStringLiteral("-100.00 dB"));
        const auto heading = [box](const QString& text) {
            auto* label = new QLabel(text, box);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return label;
        };
        grid->addWidget(heading(tr("from the left channel")), 0, 1);
        grid->addWidget(heading(tr("from the right channel")), 0, 2);
        grid->addWidget(NameLabel(tr("left output"), box), 1, 0);
        grid->addWidget(leftFromLeft_, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(leftFromRight_, 1, 2, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(NameLabel(tr("right output"), box), 2, 0);
        grid->addWidget(rightFromLeft_, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(rightFromRight_, 2, 2, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(NameLabel(tr("balance (left over right)"), box), 3, 0);
        grid->addWidget(balanceDb_, 3, 1, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(NameLabel(tr("level"), box), 4, 0);
        grid->addWidget(levelDb_, 4, 1, Qt::AlignRight | Qt::AlignVCenter);
        grid->setColumnStretch(3, 1);
        layout->addWidget(box);
    }

    // Every label keeps the size of the largest text it shows for a few scenes that give the widest
    // figures and the most lines, and so does the window: a new text in a label of fixed size is
    // only painted, where one in a label that may grow would lay the whole window out again on
    // every refresh.
    QList<QLabel*> labels = findChildren<QLabel*>();
    labels.removeOne(mixNote_); // wraps to the window's width, and changes only with the mix heard
    std::vector<QSize> largest(static_cast<std::size_t>(labels.size()));
    // The mix heard alters the note alone, which is not in the list. The order still matters: the
    // last round leaves a pan law's note in place, and the window's size is taken with that text.
    for (const MixChoice& heard : {MixChoice{}, MixChoice{Law::Binaural}, MixChoice{Law::Compromise}}) {
        // The zero scene gives the texts for a stage left out. The other two take opposite
        // branches: 100.5 - 359.5 comes to 101 and is used as it is, 359.5 - 100.5 is 259 and is
        // folded; 179.5 is on the left side, 359.5 on the right.
        for (const SceneValues& wide :
             {SceneValues{0.0f, 0.0f, 0.0f, 0.0f}, SceneValues{100.5f, 359.5f, 25.5f, 179.5f},
              SceneValues{359.5f, 100.5f, 0.5f, 359.5f}}) {
            ShowFigures(DescribeMix(wide), heard);
            for (qsizetype k = 0; k < labels.size(); ++k)
                largest[static_cast<std::size_t>(k)] = largest[static_cast<std::size_t>(k)].expandedTo(
                    labels[k]->sizeHint().expandedTo(labels[k]->minimumSize()));
        }
    }
    // Room for a wider digit in a formula.
    const int slack = QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
    for (qsizetype k = 0; k < labels.size(); ++k) {
        const QSize size = largest[static_cast<std::size_t>(k)];
        labels[k]->setFixedSize(labels[k]->alignment() & Qt::AlignRight ? size : size + QSize(slack, 0));
    }
    // Has to follow the fixing of the labels, since the layout's size hint is made up from their
    // sizes.
    setFixedSize(sizeHint());

    // The timer is only connected here; showEvent starts it, so nothing is polled before the lens
    // is first shown.
    connect(&timer_, &QTimer::timeout, this, [this] { Follow(); });
}

void LensWindow::Open()
{
    // The place is worked out only when the lens is hidden, so opening it again while it is
    // visible leaves it where the user has put it.
    if (!isVisible()) {
        const QWidget* main = parentWidget();
        const QScreen* screen = main->screen();
        const QRect area = screen ? screen->availableGeometry() : main->frameGeometry();
        // The lens's frame as the main window's: its own is known only once it is shown.
        const QRect frame = main->frameGeometry();
        const QRect client = main->geometry();
        // The room the frame takes around the client area. With a main frame of 808 by 632 around
        // a client area of 800 by 600 it is 8 by 32, and that is added to the lens's own size.
        const QSize margins(frame.width() - client.width(), frame.height() - client.height());
        move(LensPlace(frame, size() + margins, area));
    }
    show();
}

void LensWindow::showEvent(QShowEvent*)
{
    shown_ = false; // whatever the labels show may be old
    // Filled in at once, without waiting for the first tick, so the window does not appear with
    // the sample texts left from the constructor or with figures from before it was hidden.
    Follow();
    // The interval is worked out at each showing, as the lens may by then be on a screen with
    // another refresh rate.
    timer_.start(FrameMilliseconds(*this));
}

void LensWindow::hideEvent(QHideEvent*)
{
    timer_.stop();
}

void LensWindow::keyPressEvent(QKeyEvent* event)
{
    const KeyAction action = ActionOfKey(event->key(), event->modifiers());
    // Either action closes the lens when it has the keyboard, so the same key works from both
    // windows. Closing hides the widget, and hideEvent then stops the timer.
    if (action == KeyAction::ShowLens || action == KeyAction::HideLens) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LensWindow::Follow()
{
    const SceneValues scene = ReadScene(scene_);
    const MixChoice heard = heard_ ? heard_() : MixChoice{};
    // A tick with nothing new ends here, before any formatting. After a showing shown_ is false,
    // which forces one full rewrite even if scene and mix are unchanged.
    if (shown_ && SameScene(scene, lastScene_) && heard == lastHeard_)
        return;
    ShowFigures(DescribeMix(scene), heard);
    lastScene_ = scene;
    lastHeard_ = heard;
    shown_ = true;
}

// Writes the labels and points from its arguments and does not touch lastScene_, lastHeard_ or
// shown_, so the constructor can call it with sample scenes without upsetting Follow.
void LensWindow::ShowFigures(const SceneMixFigures& figures, const MixChoice& heard)
{
    const SceneValues& scene = figures.scene;
    const MixStages& stages = figures.stages;
    // The curve of the bearing plot takes its pan amount from this same function, so the current
    // point computed from it falls on the curve.
    const BlockMix mix = MakeBlockMix(stages);

    mixNote_->setText(HeardNote(heard, scene));

    // Orientation.
    const float unfolded = UnfoldedDifference(scene);
    // Shows the difference before folding, and how d follows from it: 359.5° − 100.5° is 259°,
    // over 180°, so d is taken from 360° and is 101°. A difference of exactly 180° stays as it is.
    orientationInput_->setText(tr("(%1 − %2) mod 360° = %3, %4")
                                   .arg(Degrees(scene.camRot), Degrees(scene.srcRot), Degrees(unfolded),
                                        unfolded > 180.0f ? tr("from 360°") : tr("as it is")));
    orientationDifference_->setText(Degrees(stages.orientationDifference));
    passFormula_->setText(tr("t = d / 180° = %1 / 180°").arg(Degrees(stages.orientationDifference)));
    pass_->setText(Factor(stages.pass));
    // The two factors serve both lines, with the channels swapped. For d = 45° t is 0.25, so L₁ =
    // (L·0.25 + R·0.75) / 2 and R₁ = (R·0.25 + L·0.75) / 2.
    orientationMix_->setText(tr("L₁ = (L·t + R·(1 − t)) / 2 = (L·%1 + "
                                "R·%2) / 2\nR₁ = (R·t + L·(1 − t)) / 2 = "
                                "(R·%1 + L·%2) / 2")
                                 .arg(Factor(mix.pass), Factor(mix.cross)));
    // The point stands at the unfolded difference because the plot's axis runs to 360°, past the
    // fold at 180°.
    orientationPlot_->SetPoints(
        {{unfolded, stages.pass}},
        tr("now t = %1 at a difference of %2").arg(Factor(stages.pass), Degrees(unfolded)));

    // Distance and level.
    if (stages.useDistance) {
        flooredFormula_->setText(tr("D = max(%1, %2)").arg(Metres(scene.distance), Metres(kNearestDistance)));
        flooredDistance_->setText(Metres(stages.flooredDistance));
        widthFormula_->setText(tr("w = 4 / D = 4 / %1, %2")
                                   .arg(FormatValue(stages.flooredDistance),
                                        stages.width > 1.0f ? tr("over 1: wider") : tr("up to 1: narrower")));
        width_->setText(Factor(stages.width));
        // Two forms of one step, chosen by w. With w = 2 the factors are 1/3 for mid and 2/3 for
        // side; with w = 0.5 the side's is 0.25. At w = 1, w / (w + 1) and w / 2 are both 0.5, so
        // the side does not jump where the form changes.
        distanceMix_->setText((stages.width > 1.0f ? tr("mid = (L₁ + R₁) / (w + 1) = (L₁ + "
                                                        "R₁)·%1\nside = (R₁ − L₁)"
                                                        "·w / (w + 1) = (R₁ − L₁)·%2")
                                                   : tr("mid = (L₁ + R₁)·%1\nside = (R₁ "
                                                        "− L₁)·w / 2 = (R₁ − "
                                                        "L₁)·%2"))
                                  .arg(Factor(mix.midGain), Factor(mix.sideGain))
                              + tr("\nL₂ = mid − side, R₂ = mid + side"));
        levelFormula_->setText(tr("L₃ = L₂ / (D / 2), R₃ = R₂ / (D / 2)"));
        levelDivisor_->setText(Factor(stages.levelDivisor));
        // The points stand at the real distance, not the floored one, while their heights come
        // from D. Below the floor they therefore move sideways without rising or falling.
        distancePlot_->SetPoints(
            {{scene.distance, stages.width}, {scene.distance, 1.0 / stages.levelDivisor}},
            tr("now w = %1 and the level gain 1 / (D / 2) = %2 at %3")
                .arg(Factor(stages.width), Factor(1.0 / stages.levelDivisor), Metres(scene.distance)));
    } else {
        const QString none = tr("none");
        // Rewrites the same labels as the other branch, so no formula or figure from a non-zero
        // distance stays on show.
        flooredFormula_->setText(
            tr("distance %1: the sprites stand on each other").arg(Metres(scene.distance)));
        flooredDistance_->setText(none);
        widthFormula_->setText(tr("this stage is left out"));
        width_->setText(none);
        distanceMix_->setText(tr("L₂ = L₁, R₂ = R₁"));
        levelFormula_->setText(tr("L₃ = L₂, R₃ = R₂"));
        levelDivisor_->setText(none);
        // Clears both points, since the curves themselves start just above 0 m.
        distancePlot_->SetPoints({{kNowhere, kNowhere}, {kNowhere, kNowhere}},
                                 tr("at a distance of 0 m the stage is left out"));
    }

    // Bearing.
    bearingInput_->setText(stages.rightward ? tr("180° and over: the speakers are on the right")
                                            : tr("below 180°: the speakers are on the left"));
    relativeAngle_->setText(Degrees(scene.relAngle));
    // t is the angle's distance from straight left (90°) or straight right (270°), in quarter
    // turns. For a = 120° it is 30 / 90 = 0.3333, which makes p 0.6667; a = 300° gives the same
    // numbers on the right.
    bearingFormula_->setText(
        tr("t = |a − %1| / 90° = |%2 − %1| / 90°")
            .arg(stages.rightward ? QStringLiteral("270°") : QStringLiteral("90°"), Degrees(scene.relAngle)));
    bearingT_->setText(Factor(stages.bearingT));
    panFormula_->setText(stages.rightward ? tr("p = 1 − t: how much of L₃ joins R")
                                          : tr("p = 1 − t: how much of R₃ joins L"));
    panAmount_->setText(Factor(mix.share));
    // What one output gains the other loses, so L + R stays equal to L₃ + R₃. At p = 1, with the
    // speakers straight to one side, the far output is left with nothing.
    bearingMix_->setText(stages.rightward ? tr("L = L₃ − p·L₃, R = R₃ + "
                                               "p·L₃")
                                          : tr("L = L₃ + p·R₃, R = R₃ − "
                                               "p·R₃"));
    const QPointF bearingNow(scene.relAngle, mix.share);
    const QPointF nowhere(kNowhere, kNowhere);
    // The order must match BearingCurve: first the curve for the left, then the one for the right.
    // The side not in use gets a NaN point, so one point shows at a time.
    bearingPlot_->SetPoints(
        {stages.rightward ? nowhere : bearingNow, stages.rightward ? bearingNow : nowhere},
        tr("now p = %1 at %2").arg(Factor(mix.share), Degrees(scene.relAngle)));

    // Gains.
    leftFromLeft_->setText(Factor(figures.gains.leftFromLeft));
    leftFromRight_->setText(Factor(figures.gains.leftFromRight));
    rightFromLeft_->setText(Factor(figures.gains.rightFromLeft));
    rightFromRight_->setText(Factor(figures.gains.rightFromRight));
    balanceDb_->setText(Decibels(figures.balanceDb));
    levelDb_->setText(Decibels(figures.levelDb));
}

// Tries the right of the main window, then the left, and if neither has room takes the side with
// more space and lets the lens overlap. With the main window at x 100 to 899, a lens 400 wide goes
// to 908 in an area 1920 wide. In one 1280 wide it would end at 1308, and the left has no room
// either, so it is set against the right edge at 880.
QPoint LensPlace(const QRect& main, const QSize& lens, const QRect& area)
{
    constexpr int kGap = 8;
    // QRect's right() is the last column inside the rectangle, hence the + 1 to reach the first
    // one outside it.
    const int right = main.right() + 1 + kGap;
    const int left = main.left() - kGap - lens.width();
    int x;
    if (right + lens.width() <= area.right() + 1)
        x = right;
    else if (left >= area.left())
        x = left;
    else if (area.right() - main.right() >= main.left() - area.left())
        x = area.right() + 1 - lens.width();
    else
        x = area.left();
    // The area's left edge is applied last, so a lens wider than the area starts at that edge and
    // runs over on the right.
    x = std::max(area.left(), std::min(x, area.right() + 1 - lens.width()));
    // Lines up the tops, then moves the lens up if it would pass the bottom: with a main top of
    // 200 and a lens 900 high in an area from 0 to 1039, y is 140. A lens too high for the area
    // keeps its top, and so its title bar, in view.
    const int y = std::max(area.top(), std::min(main.top(), area.bottom() + 1 - lens.height()));
    return {x, y};
}

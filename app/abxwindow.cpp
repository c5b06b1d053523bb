/*
 * Runs the blind A/B/X test as a window: it turns clicks and keys into calls on an AbxTest and
 * redraws the widgets from the state that results. A test runs exactly while test_ is set. Start
 * creates it and plays X; Answer scores and logs a trial, then plays the next X; End keeps the
 * score, drops the test and calls ended_, so that the caller can bring back the law heard before.
 * These paths finish in ShowState, which derives the enabled buttons, the checks and the texts
 * from test_, playing_, problem_ and scoreWhenEnded_.
 */
#include "app/abxwindow.h"

#include "app/abxlog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Indexed by the number of an AbxSample, and its first two entries by that of an AbxSide, so the
// order must follow both enums.
constexpr const char* kSampleNames[] = {"A", "B", "X"};

// Each item carries its law's number as data, which is what Choose and Chosen go by; neither the
// text shown nor the position matters to them.
void FillLaws(QComboBox& box)
{
    for (const Law law : kLaws)
        box.addItem(QString::fromLatin1(LawName(law)), static_cast<int>(law));
}

void Choose(QComboBox& box, Law law)
{
    box.setCurrentIndex(box.findData(static_cast<int>(law)));
}

Law Chosen(const QComboBox& box)
{
    return static_cast<Law>(box.currentData().toInt());
}

} // namespace

// With a parent the widget would be drawn inside it; Qt::Window makes it a window of its own.
// CustomizeWindowHint drops the default title bar, so only the parts named after it are asked for.
AbxWindow::AbxWindow(std::function<bool(Law)> hear, std::function<void()> ended, AbxLog* log, QWidget* beside)
    : QWidget(beside, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , hear_(std::move(hear))
    , ended_(std::move(ended))
    , log_(log)
{
    setWindowTitle(tr("Vortelle A/B/X test"));
    setAccessibleName(tr("A/B/X test"));

    auto* layout = new QVBoxLayout(this);
    auto* choice = new QGridLayout;
    lawA_ = new QComboBox(this);
    lawB_ = new QComboBox(this);
    lawA_->setObjectName(QStringLiteral("lawA"));
    lawB_->setObjectName(QStringLiteral("lawB"));
    lawA_->setAccessibleName(tr("Law A"));
    lawB_->setAccessibleName(tr("Law B"));
    FillLaws(*lawA_);
    FillLaws(*lawB_);
    auto* labelA = new QLabel(tr("A:"), this);
    auto* labelB = new QLabel(tr("B:"), this);
    labelA->setBuddy(lawA_);
    labelB->setBuddy(lawB_);
    choice->addWidget(labelA, 0, 0);
    choice->addWidget(lawA_, 0, 1);
    choice->addWidget(labelB, 1, 0);
    choice->addWidget(lawB_, 1, 1);
    layout->addLayout(choice);

    auto* controls = new QHBoxLayout;
    start_ = new QPushButton(tr("Start"), this);
    end_ = new QPushButton(tr("End"), this);
    start_->setObjectName(QStringLiteral("start"));
    end_->setObjectName(QStringLiteral("end"));
    controls->addWidget(start_);
    controls->addWidget(end_);
    layout->addLayout(controls);

    auto* listening = new QHBoxLayout;
    // The index is the AbxSample the button stands for, captured by value because the loop
    // variable is gone when a click comes.
    for (int i = 0; i < 3; ++i) {
        listen_[i] = new QPushButton(tr("Play %1").arg(QLatin1String(kSampleNames[i])), this);
        listen_[i]->setObjectName(QStringLiteral("play%1").arg(QLatin1String(kSampleNames[i])));
        // A click toggles a checkable button by itself, so a second click on the sample playing
        // would uncheck it. Listen ends in ShowState, which sets the checks again from playing_.
        listen_[i]->setCheckable(true);
        listening->addWidget(listen_[i]);
        connect(listen_[i], &QPushButton::clicked, this, [this, i] { Listen(static_cast<AbxSample>(i)); });
    }
    layout->addLayout(listening);

    auto* answering = new QHBoxLayout;
    // Only A and B can be answers, so this loop stops before X and its index is an AbxSide.
    for (int i = 0; i < 2; ++i) {
        answer_[i] = new QPushButton(tr("X is %1").arg(QLatin1String(kSampleNames[i])), this);
        answer_[i]->setObjectName(QStringLiteral("xIs%1").arg(QLatin1String(kSampleNames[i])));
        answering->addWidget(answer_[i]);
        connect(answer_[i], &QPushButton::clicked, this, [this, i] { Answer(static_cast<AbxSide>(i)); });
    }
    layout->addLayout(answering);

    playingLabel_ = new QLabel(this);
    playingLabel_->setObjectName(QStringLiteral("playing"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(playingLabel_);
    layout->addWidget(status_);
    auto* keys =
        new QLabel(tr("Keys: A, B and X play; 1 answers \"X is A\", 2 \"X is B\"; Escape ends."), this);
    keys->setWordWrap(true);
    layout->addWidget(keys);

    // No seed is passed from the button, so such a test draws X from std::random_device.
    connect(start_, &QPushButton::clicked, this, [this] { Start(); });
    connect(end_, &QPushButton::clicked, this, [this] { End(); });
    ShowState();
}

AbxWindow::~AbxWindow() = default;

void AbxWindow::Open(Law proposedA, Law proposedB)
{
    // A running test keeps its laws, so the boxes must not move away from them. The last score is
    // left alone and stays in view.
    if (!Running()) {
        Choose(*lawA_, proposedA);
        Choose(*lawB_, proposedB);
        problem_.clear();
        ShowState();
    }
    show();
    raise();
    activateWindow();
}

bool AbxWindow::Start(std::optional<std::uint32_t> seed)
{
    // The seed is ignored here: the running test keeps the one it began with.
    if (Running())
        return true;
    const Law a = Chosen(*lawA_);
    const Law b = Chosen(*lawB_);
    // Checked before the test is made, because AbxTest's constructor throws for two equal laws.
    if (a == b) {
        problem_ = tr("Choose two different laws for A and B.");
        ShowState();
        return false;
    }
    // The test is for a seed being present, not for its value, so a seed of 0 counts.
    test_ = seed ? std::make_unique<AbxTest>(a, b, *seed) : std::make_unique<AbxTest>(a, b);
    problem_.clear();
    playing_.reset();
    Listen(AbxSample::X);
    return true;
}

void AbxWindow::Listen(AbxSample sample)
{
    if (!Running()) {
        ShowState();
        return;
    }
    // Kept in a local because End, below, destroys the test and the message still needs the law.
    const Law law = test_->Listen(sample);
    playing_ = sample;
    if (!hear_(law)) {
        // A comparison with a mix that cannot be heard would score the other against itself.
        End();
        // End has already redrawn the window, so the message shows only through the ShowState that
        // follows.
        problem_ =
            tr("%1 cannot be heard here, so the test has ended.").arg(QString::fromLatin1(LawName(law)));
    }
    ShowState();
}

void AbxWindow::Answer(AbxSide side)
{
    if (!Running())
        return;
    // The reference points into the test's own list of trials, so it must be used before the next
    // answer or the end of the test.
    const AbxTrial& trial = test_->Answer(side);
    // problem_ doubles as the mark of a failed log: while it is set no further row is tried, and
    // Start clears it, so the next test tries the log again.
    if (log_ && problem_.isEmpty()) {
        try {
            log_->Append(test_->LawA(), test_->LawB(), trial);
        } catch (const std::exception& error) {
            // Said once; the test goes on without its log.
            problem_ = QString::fromLocal8Bit(error.what());
        }
    }
    // The next trial starts where the last one did, with X.
    Listen(AbxSample::X);
}

void AbxWindow::End()
{
    if (!Running())
        return;
    // Read before the test is dropped. With no answer given there is no score, and the empty text
    // makes ShowState ask for the laws again.
    scoreWhenEnded_ = test_->Answered() > 0 ? test_->StatusText() : QString();
    test_.reset();
    playing_.reset();
    // Called after the reset, so Running() is already false if the callback asks.
    ended_();
    ShowState();
}

QString AbxWindow::Status() const
{
    return status_->text();
}

void AbxWindow::ShowState()
{
    const bool running = Running();
    lawA_->setEnabled(!running);
    lawB_->setEnabled(!running);
    start_->setEnabled(!running);
    end_->setEnabled(running);
    for (int i = 0; i < 3; ++i) {
        listen_[i]->setEnabled(running);
        listen_[i]->setChecked(running && playing_ && static_cast<int>(*playing_) == i);
    }
    for (QPushButton* answer : answer_)
        answer->setEnabled(running);
    playingLabel_->setText(
        running && playing_ ? tr("Playing %1").arg(QLatin1String(kSampleNames[static_cast<int>(*playing_)]))
                            : QString());
    QString status = running                     ? test_->StatusText()
                     : scoreWhenEnded_.isEmpty() ? tr("Choose the two laws and press Start.")
                                                 : tr("Test ended. %1").arg(scoreWhenEnded_);
    if (!problem_.isEmpty())
        status += QLatin1Char('\n') + problem_;
    status_->setText(status);
    status_->setAccessibleName(status);
}

bool AbxWindow::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad modifier is masked out so that 1 and 2 on the numeric keypad answer too; with
    // Ctrl, Alt or Shift held the key is left to others.
    if (!Running() || (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key) {
    case Qt::Key_A:
        Listen(AbxSample::A);
        return true;
    case Qt::Key_B:
        Listen(AbxSample::B);
        return true;
    case Qt::Key_X:
        Listen(AbxSample::X);
        return true;
    case Qt::Key_1:
        Answer(AbxSide::A);
        return true;
    case Qt::Key_2:
        Answer(AbxSide::B);
        return true;
    case Qt::Key_Escape:
        End();
        return true;
    default:
        return false;
    }
}

void AbxWindow::keyPressEvent(QKeyEvent* event)
{
    if (HandleKey(event->key(), event->modifiers()))
        return;
    // Reached only when no test took the key: the first Escape ends a running test, the next one
    // closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AbxWindow::closeEvent(QCloseEvent* event)
{
    // Does nothing without a running test, so closing an idle window does not call ended_.
    End();
    QWidget::closeEvent(event);
}

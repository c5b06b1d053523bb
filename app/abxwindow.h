#pragma once

// The blind A/B/X test as a small window beside the main one: the user chooses the two laws,
// starts, listens to A, B and X as often as they like (each switched to with the mix's cross-fade,
// at matched loudness), answers which one X is, and sees the score after each answer. What is
// heard is never named while the test runs: the window says only which of A, B and X plays.

#include "app/abxtest.h"
#include "audio/mix/panlaws.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AbxLog;
class QComboBox;
class QLabel;
class QPushButton;

class AbxWindow : public QWidget {
    Q_OBJECT

public:
    // `hear` plays a law in place of the one heard, with the cross-fade and matched loudness, and
    // says whether it can (the binaural mix may be missing, and the test then ends);
    // `ended` is told when a test ends (the window closed or the test ended), so that the law heard
    // before comes back. `log`, when not null, gets a row per answer and must outlive the window.
    // `beside`: the main window, which it belongs to.
    AbxWindow(std::function<bool(Law)> hear, std::function<void()> ended, AbxLog* log, QWidget* beside);
    ~AbxWindow() override;

    // Shows the window with the two laws proposed for A and B (the user may choose others), or
    // brings a running test's window to the front.
    void Open(Law proposedA, Law proposedB);

    // Starts a test of the laws chosen, or says why it cannot (the same law twice). A test running
    // already goes on. `seed`: the source of X, for a test that must draw the same X each time.
    bool Start(std::optional<std::uint32_t> seed = std::nullopt);
    bool Running() const { return test_ != nullptr; }

    // While a test runs: plays a sample, and answers the trial asked.
    void Listen(AbxSample sample);
    void Answer(AbxSide side);

    // Ends a running test; the window stays with its last score.
    void End();

    // The line the window shows: the trial, the score and the probability, or a problem.
    QString Status() const;
    const AbxTest* Test() const { return test_.get(); }

    // The key in the main window or here that does something in a running test, done; false for
    // any other key. A, B and X play; 1 answers "X is A" and 2 "X is B"; Escape ends the test.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowState();

    std::function<bool(Law)> hear_;
    std::function<void()> ended_;
    AbxLog* log_;
    std::unique_ptr<AbxTest> test_;
    std::optional<AbxSample> playing_;
    QString problem_;        // a log that failed, said once until the test ends
    QString scoreWhenEnded_; // the last test's score, shown once it has ended

    QComboBox* lawA_;
    QComboBox* lawB_;
    QPushButton* start_;
    QPushButton* end_;
    QPushButton* listen_[3];
    QPushButton* answer_[2];
    QLabel* playingLabel_;
    QLabel* status_;
};

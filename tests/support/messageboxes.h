#pragma once

// Answers the message boxes that the code under test shows, and remembers what they said and how
// they looked.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <chrono>
#include <vector>

class MessageBoxes {
public:
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        QImage picture; // the box as it was shown
    };

    MessageBoxes()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerOpenBox(); });
        timer_.start();
    }

    const std::vector<Box>& Seen() const { return seen_; }

    // Runs the thread's events until `count` boxes have been shown, or for the time; whether they
    // were. (The playback's thread hands its messages to the window thread, which shows them later.)
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        QElapsedTimer clock;
        clock.start();
        while (seen_.size() < count) {
            if (clock.elapsed() > timeout.count())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

private:
    void AnswerOpenBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen_.push_back({box->windowTitle(), box->text(), box->icon(), box->grab().toImage()});
        box->accept();
    }

    QTimer timer_;
    std::vector<Box> seen_;
};

#pragma once

// Answers the message boxes that the code under test shows, and remembers what they said and how
// they looked.

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QTimer>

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

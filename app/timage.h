#pragma once

#include <QImage>
#include <QWidget>

// An image control: shows its picture unscaled and opaque from its top-left corner, and reports
// the mouse to whoever its signals are connected to (the stored layout binds the form's handlers).
//
// It reports moves also while no button is held, and, like every widget, keeps receiving the moves
// and the release of a drag that started on it after the pointer has left it.
class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    // The picture the control shows. Showing the picture it shows already, the same image rather
    // than an equal one, repaints nothing.
    const QImage& Picture() const { return picture_; }
    void ShowPicture(const QImage& picture);

    // Whether the control shows the keyboard's mark: a dotted frame along its edge, for the sprite
    // that the keys move and turn.
    void SetMarked(bool marked);
    bool Marked() const { return marked_; }

    // The screen point of the last press on the control, as the window system reported it.
    QPoint PressedOnScreen() const { return pressedOnScreen_; }

signals:
    void MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, int X, int Y);
    void MouseMove(QObject* Sender, Qt::MouseButtons Shift, int X, int Y);
    void MouseUp(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, int X, int Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    QPoint pressedOnScreen_;
    bool marked_ = false;
};

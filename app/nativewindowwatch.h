#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>

class QWidget;

// Someone else may destroy a window's native window: on X, any client can (xdotool windowclose
// does, with XDestroyWindow). Qt then sees only that the window is no longer exposed; the widget
// stays visible to it, and the program would play on with no window until it is killed. The X
// server's DestroyNotify for the window is the one sign, and the watch closes the widget on it, as
// its close box does (a queued close, once the event is over). Elsewhere than on X it does nothing.
//
// Installed on the application for its life; made and destroyed on the window thread.
class NativeWindowWatch : public QAbstractNativeEventFilter {
public:
    explicit NativeWindowWatch(QWidget& window);
    ~NativeWindowWatch() override;

    NativeWindowWatch(const NativeWindowWatch&) = delete;
    NativeWindowWatch& operator=(const NativeWindowWatch&) = delete;

    // Lets every event go on to Qt as before.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget& window_;
};

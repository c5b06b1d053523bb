/*
 * Closes a widget when the X server reports that its native window was destroyed from outside Qt,
 * by looking at each native event before Qt handles it.
 */
#include "app/nativewindowwatch.h"

#include <QCoreApplication>
#include <QWidget>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <xcb/xproto.h>
#endif

NativeWindowWatch::NativeWindowWatch(QWidget& window)
    : window_(window)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

NativeWindowWatch::~NativeWindowWatch() = default; // the filter's own destructor takes it out

bool NativeWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event that a client sent with SendEvent; masked out, it does not
    // hide the type.
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // Qt forgets a native window's id before it destroys the window itself.
    const WId current = window_.internalWinId();
    // internalWinId gives 0 where there is no native window, and unlike winId does not create one.
    if (current != 0 && destroyed->window == current)
        QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}

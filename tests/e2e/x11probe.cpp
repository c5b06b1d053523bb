// Asks the X server what the end-to-end tests cannot see in a screenshot.
//
//   x11probe cursor          prints "hidden" when the pointer's current image is fully
//                            transparent, "visible" otherwise
//   x11probe close WINDOW    asks the window to close, as a window manager's close box does

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int PrintCursor(Display* display)
{
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) {
        std::fprintf(stderr, "x11probe: no cursor image\n");
        return 1;
    }
    bool visible = false;
    for (int i = 0; i < image->width * image->height; ++i) {
        if ((image->pixels[i] >> 24) & 0xFF)
            visible = true;
    }
    std::printf("%s\n", visible ? "visible" : "hidden");
    XFree(image);
    return 0;
}

int CloseWindow(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11probe: cannot open the display\n");
        return 1;
    }
    int result = 2;
    if (argc == 2 && std::strcmp(argv[1], "cursor") == 0)
        result = PrintCursor(display);
    else if (argc == 3 && std::strcmp(argv[1], "close") == 0)
        result = CloseWindow(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    else
        std::fprintf(stderr, "usage: x11probe cursor | x11probe close WINDOW\n");
    XCloseDisplay(display);
    return result;
}

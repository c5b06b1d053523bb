#include "app/keys.h"

QString KeysText()
{
    return QStringLiteral(
        "Mouse, on the speakers or the listener:\n"
        "  left button, drag         move it\n"
        "  right button, drag        turn it, half a degree per pixel up or down\n"
        "Keys:\n"
        "  Tab, Shift+Tab            choose the listener or the speakers\n"
        "  arrow keys                move the chosen one a pixel (with Shift, 10)\n"
        "  Page Up, Page Down        turn it half a degree (with Shift, 5 degrees)\n"
        "  Home                      put both back as they start\n"
        "  B                         hear the binaural mix, or the exact one again\n"
        "  F1                        show this help\n");
}

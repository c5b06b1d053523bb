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
        "  Home                      put both back as they started\n"
        "  Space                     pause the music, and go on with it\n"
        "  M                         mute the sound, and bring it back\n"
        "  +, -                      master volume up or down 1 dB (-40 to +12 dB)\n"
        "  V                         show or hide the level meters\n"
        "  Ctrl+O                    play a music file of your choice (or drop one on the window)\n"
        "  B                         hear the binaural mix, or the exact one again\n"
        "  F                         show or hide the field map: the balance (hue) and level\n"
        "                            (brightness) heard with the listener on each point\n"
        "  F1                        show this help\n");
}

/*
 * Holds one table of keys, mouse gestures and group headings, and renders it in two forms: padded
 * plain text and an HTML table. Both renderers walk the table from top to bottom, so a row added,
 * moved or reworded there changes both forms at once. An empty key string is what makes a row a
 * heading, and each renderer tests for it before laying out two columns. No key is handled here;
 * the table is constant text, to be kept in step with the handling by hand.
 */
#include "app/keys.h"

#include <array>

namespace {

// The array's length is deduced, so a new row needs no count changed. The strings are read as
// UTF-8 and written without HTML escapes, because KeysHtml escapes them itself.
constexpr std::array kKeyHelpRows{
    KeyHelpRow{"", "Mouse, on the speakers or the listener:"},
    KeyHelpRow{"left button, drag", "move it"},
    KeyHelpRow{"right button, drag", "turn it, half a degree per pixel up or down"},
    KeyHelpRow{"", "Keys:"},
    KeyHelpRow{"Tab, Shift+Tab", "choose the listener or the speakers"},
    KeyHelpRow{"arrow keys", "move the chosen one a pixel (with Shift, 10)"},
    KeyHelpRow{"Page Up, Page Down", "turn it half a degree (with Shift, 5 degrees)"},
    KeyHelpRow{"Home", "put both back as they started"},
    KeyHelpRow{"Space", "pause the music, and go on with it"},
    KeyHelpRow{"M", "mute the sound, and bring it back"},
    KeyHelpRow{"+, -", "master volume up or down 1 dB (-40 to +12 dB)"},
    KeyHelpRow{"V", "show or hide the level meters"},
    KeyHelpRow{"F", "show or hide the field map: the balance (hue) and level (brightness) heard with "
                    "the listener on each point"},
    KeyHelpRow{"G", "show or hide the lens: the mix's stages, curves and gains, live"},
    KeyHelpRow{"Ctrl+O", "play a music file of your choice (or drop one on the window)"},
    KeyHelpRow{"B", "hear the binaural mix, or the law heard before it again"},
    KeyHelpRow{"R", "record a lesson of what you do (asks where to save it); R again saves it"},
    KeyHelpRow{"X", "a blind A/B/X test of two laws, at matched loudness: choose them and Start; then "
                    "A, B and X play, 1 answers \"X is A\", 2 \"X is B\", Escape ends"},
    KeyHelpRow{"F1", "show this help"},
    KeyHelpRow{"", "The laws heard, each change a 20 ms cross-fade (x = (1 - sin bearing) / 2, from 0 hard "
                   "left to 1 hard right; a pan law hears the music as one source, (L + R) / 2):"},
    KeyHelpRow{"1", "the exact mix"},
    KeyHelpRow{"2", "the binaural mix, for headphones (as B)"},
    KeyHelpRow{"3", "constant-power: left cos(x 90 degrees), right sin(x 90 degrees), -3 dB at the centre "
                    "(the sine/cosine law of mixing consoles, Web Audio's equal-power panner)"},
    KeyHelpRow{"4", "compromise: left sqrt((1 - x) cos(x 90 degrees)), right sqrt(x sin(x 90 degrees)), "
                    "-4.5 dB at the centre (mixing consoles: the geometric mean of the -3 and -6 dB laws)"},
    KeyHelpRow{"5", "linear: left 1 - x, right x, -6 dB at the centre (mixing consoles)"},
    KeyHelpRow{"D",
               "the pan laws' distance model in turn, d clamped to ref = 2 m and max = 25.6 m (OpenAL 1.1, "
               "Web Audio): inverse ref / (ref + (d - ref)), linear 1 - (d - ref) / (max - ref), "
               "exponential (d / ref)^-1"},
    KeyHelpRow{"N",
               "match the laws' loudness to the exact mix's (EBU R128; on at the start), or hear them raw"},
};

// Where the actions start in the plain text, counted from the line's start.
constexpr int kActionColumn = 28;

} // namespace

// The span views the static table, so it stays valid for the whole run and the caller frees
// nothing.
std::span<const KeyHelpRow> KeyHelpRows()
{
    return kKeyHelpRows;
}

QString KeysText()
{
    QString text;
    for (const KeyHelpRow& row : kKeyHelpRows) {
        // Looks at the first character, so a heading needs an empty string; a null pointer would
        // be dereferenced here.
        if (*row.keys == '\0') {
            text += QString::fromUtf8(row.action) + QLatin1Char('\n');
            continue;
        }
        // The indent counts towards the column: "Tab, Shift+Tab" has 14 characters, 16 with the
        // indent, is padded to 26, and the two spaces after it bring the action to column 28.
        const QString keys = QStringLiteral("  ") + QString::fromUtf8(row.keys);
        // A key wider than its column keeps two spaces before its action.
        text += keys.leftJustified(kActionColumn - 2) + QStringLiteral("  ") + QString::fromUtf8(row.action)
                + QLatin1Char('\n');
    }
    return text;
}

QString KeysHtml()
{
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
    for (const KeyHelpRow& row : kKeyHelpRows) {
        // Escaped before it goes into the markup, so quotes or a "<" in a text show as themselves
        // while the tags around it keep working.
        const QString action = QString::fromUtf8(row.action).toHtmlEscaped();
        if (*row.keys == '\0') {
            html += QStringLiteral("<tr><td colspan=\"2\"><b>%1</b></td></tr>").arg(action);
            continue;
        }
        // Both texts go in through one arg call, so a "%2" inside a key's text would not be taken
        // for the second place.
        html += QStringLiteral("<tr><td style=\"white-space:nowrap\">%1</td><td>%2</td></tr>")
                    .arg(QString::fromUtf8(row.keys).toHtmlEscaped(), action);
    }
    return html + QStringLiteral("</table>");
}

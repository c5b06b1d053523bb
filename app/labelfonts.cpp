/*
 * Finds a replacement font for a set of labels by measuring their texts against their boxes.
 * Families are tried in order of preference, and within each the sizes run downwards until one
 * holds the whole set, which then gets that font. The labels must already have their final sizes
 * and captions, since both are measured.
 */
#include "app/labelfonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>

namespace {

constexpr int kSmallestPixels = 8;

// Tahoma itself, then faces of about its width: Liberation Sans (fonts-liberation, Arial's
// metrics, a little wider) and DejaVu Sans Condensed (fonts-dejavu-extra); then what fontconfig
// gives for a sans-serif face.
const char* const kFamilies[] = {"Tahoma", "Liberation Sans", "DejaVu Sans Condensed", "DejaVu Sans",
                                 "Sans Serif"};

// Measured besides the current text, because a value label's number changes after the font is
// chosen.
const QString kWidestValue = QStringLiteral("360.00");

bool Fits(const QFont& font, const QList<QLabel*>& labels)
{
    const QFontMetrics metrics(font);
    for (const QLabel* label : labels) {
        QStringList texts{label->text()};
        if (label->alignment() & Qt::AlignRight)
            texts.append(kWidestValue);
        for (const QString& text : texts) {
            if (metrics.horizontalAdvance(text) > label->width() || metrics.height() > label->height())
                return false;
        }
    }
    return true;
}

} // namespace

QFont PixelFont(const QString& family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

void FitLabelFonts(const QList<QLabel*>& labels)
{
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return; // as laid out
    for (const char* family : kFamilies) {
        const QString name = QString::fromLatin1(family);
        // "Sans Serif" is a generic name that the font system resolves, so it is tried without
        // being looked up as an installed family.
        if (name != QLatin1String("Sans Serif") && !QFontDatabase::hasFamily(name))
            continue;
        // Family comes before size: the first family that fits at 8 pixels wins over a later one
        // that would fit at 11. If none fits, the labels keep their fonts.
        for (int pixels = kLaidOutPixels; pixels >= kSmallestPixels; --pixels) {
            const QFont font = PixelFont(name, pixels);
            if (!Fits(font, labels))
                continue;
            for (QLabel* label : labels)
                label->setFont(font);
            return;
        }
    }
}

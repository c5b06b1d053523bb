/*
 * Builds the title from parts that each bring their own separator, so an empty part leaves no
 * stray dash or brackets.
 */
#include "app/windowtitle.h"

QString HeardMixText(const MixChoice& heard)
{
    // Returns before the loudness is looked at, so the exact mix gives no text even when
    // matchLoudness is false.
    if (heard.law == Law::Exact)
        return {};
    QString text = QString::fromLatin1(LawName(heard.law));
    if (heard.law != Law::Binaural)
        text += QStringLiteral(", ") + QString::fromLatin1(DistanceModelName(heard.model));
    if (!heard.matchLoudness)
        text += QStringLiteral(", loudness not matched");
    return text;
}

QString WindowTitle(const QString& playing, const MixChoice& heard)
{
    QString title = QStringLiteral("Vortelle");
    if (!playing.isEmpty())
        title += QStringLiteral(" - ") + playing;
    if (const QString mix = HeardMixText(heard); !mix.isEmpty())
        title += QStringLiteral(" (") + mix + QLatin1Char(')');
    return title;
}

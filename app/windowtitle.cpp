#include "app/windowtitle.h"

QString WindowTitle(const QString& playing, bool binaural)
{
    QString title = QStringLiteral("Vortelle");
    if (!playing.isEmpty())
        title += QStringLiteral(" - ") + playing;
    if (binaural)
        title += QStringLiteral(" (binaural)");
    return title;
}

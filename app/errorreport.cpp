/*
 * Sends a message to standard error and then to a modal box; both public functions share one
 * helper and differ only in the icon they pass.
 */
#include "app/errorreport.h"

#include "files/filename.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>

QString ApplicationTitleFor(const QString& executablePath)
{
    QString title = QFileInfo(executablePath).fileName();
    const qsizetype fullStop = title.indexOf(QLatin1Char('.'));
    // Cutting at the first stop turns "a.b.exe" into "A"; a name that starts with a stop, such as
    // ".x", leaves an empty title.
    if (fullStop >= 0)
        title.truncate(fullStop);
    if (title.isEmpty())
        return title;
    return title.left(1).toUpper() + title.mid(1).toLower();
}

QString ApplicationTitle()
{
    return ApplicationTitleFor(QCoreApplication::applicationFilePath());
}

namespace {

void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& message)
{
    QString text = ShortenedMessage(message);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');

    // One line, whatever the message holds.
    QString line = text;
    // Only this copy loses its line breaks; the box shows `text` with them kept.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "vortelle: %s\n", line.toLocal8Bit().constData());
    // Flushed before exec(), which blocks until the user closes the box.
    std::fflush(stderr);

    QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

void ShowError(QWidget* parent, const QString& message)
{
    ShowMessage(parent, QMessageBox::Critical, message);
}

void ShowWarning(QWidget* parent, const QString& message)
{
    ShowMessage(parent, QMessageBox::Warning, message);
}

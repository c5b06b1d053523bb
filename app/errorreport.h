#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

// The application's title, derived from the executable's file name: without its folder and
// without everything from its first full stop on, the first letter upper case and the rest lower
// case ("Vortelle" for ".../vortelle" and for "Vortelle.exe").
QString ApplicationTitleFor(const QString& executablePath);
QString ApplicationTitle();

// Shows a message in a box of the platform's usual look, captioned with the application's title,
// over `parent`, and writes it as one line to standard error ("vortelle: " and the message), where
// it stays when no one sees the box. A full stop is appended when the message does not already end
// in one, and long quoted values are shortened (ShortenedMessage, files/filename.h).
//
// An error is what stopped something the user wanted: a critical box. A warning tells of something
// the program did in its place, as when the built-in music plays instead of a file.
void ShowError(QWidget* parent, const QString& message);
void ShowWarning(QWidget* parent, const QString& message);

// Runs a handler and shows any error that escapes it, so that the program goes on.
template <typename Handler> void ReportErrors(QWidget* parent, Handler&& handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowError(parent, QString::fromLocal8Bit(error.what()));
    }
}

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

// Shows an error in a critical message box captioned with the application's title. A full stop
// is appended when the message does not already end in one.
void ShowError(QWidget* parent, const QString& message);

// Runs a handler and shows any error that escapes it, so that the program goes on.
template <typename Handler>
void ReportErrors(QWidget* parent, Handler&& handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowError(parent, QString::fromLocal8Bit(error.what()));
    }
}

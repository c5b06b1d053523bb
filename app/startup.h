#pragma once

// What the program sets up around its QApplication.

#include <QApplication>

#include <memory>
#include <thread>

// Before the QApplication exists: the layout is in pixels and keeps them on every screen density.
// On a Wayland desktop, where Qt cannot put the pointer back while a sprite turns, the window goes
// through XWayland, unless the user named a platform (platformGiven: Qt's -platform option).
void PrepareApplication(bool platformGiven);

// Makes the QApplication. Without a window system to show the window on, Qt would abort with a
// page of its own; this says so in one line on standard error instead and ends the program with
// exit code 1.
std::unique_ptr<QApplication> MakeApplication(int& argc, char* argv[]);

// After the QApplication exists: makes the window's fonts available where the system lacks them
// under their own names.
void InstallStandInFonts();

struct _FcFontSet; // fontconfig's FcFontSet

// The same, begun before the QApplication exists: the faces are read on a thread of their own
// while the application is made. Made before the QApplication, and installed once it exists
// (Install, which waits for the thread). The thread touches nothing of Qt's.
class StandInFonts {
public:
    StandInFonts();
    ~StandInFonts();
    StandInFonts(const StandInFonts&) = delete;
    StandInFonts& operator=(const StandInFonts&) = delete;

    void Install();

private:
    _FcFontSet* faces_; // what the thread read; the thread's alone until it is joined
    std::thread reading_;
};

// After the QApplication exists: the program's icon (MAINICON) for all its windows, those shown
// already among them.
void SetApplicationIcon();

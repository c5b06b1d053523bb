#pragma once

// What the program sets up around its QApplication.

// Before the QApplication exists: the layout is in pixels and keeps them on every screen density.
void PrepareApplication();

// After the QApplication exists: makes the window's fonts available where the system lacks them
// under their own names.
void InstallStandInFonts();

// After the QApplication exists: the program's icon (MAINICON) for all its windows.
void SetApplicationIcon();

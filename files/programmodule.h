#pragma once

#include <string>

// A module that ships with the program, opened with dlopen when its first use comes rather than
// loaded before `main` (the sound output's, the decoders'). It is found only by its path relative
// to the program's own file, as the build and the installation place it: never in a folder that
// the user or the current folder chooses.

// The entry named `entryName` of the module at `relative` to the program's folder, opened now and
// kept open; nullptr, with the reason in `why`, when it cannot be opened or has no such entry.
void* OpenProgramModule(const char* relative, const char* entryName, std::string& why);

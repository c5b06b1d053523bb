#pragma once

#include "audio/device/outputdevice.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// SDL's sound output lives in a module of its own (sdloutput.cpp and soundserver.cpp), opened
// with dlopen the first time a device is opened or listed: SDL 2, libpulse and ALSA, with what
// they load in turn (the X and Wayland libraries that SDL links, libsndfile and its codecs behind
// libpulse), are then no longer loaded and relocated before the window, only beside it, on the
// thread that starts the sound. sdloutputloader.cpp finds the module by a path relative to the
// program's own file (kSdlOutputModulePath, set by the build), opens it and calls its one entry,
// which gives the functions of outputdevice.h that need SDL.

struct SdlOutputFunctions {
    std::unique_ptr<OutputDevice> (*openOutput)(const std::string& device, int sampleRate, int periodFrames,
                                                BlockSource& source);
    std::vector<std::string> (*listOutputs)();
    bool (*growLatency)(int steps);
    OutputLatency (*currentLatency)();
};

// The module's entry, as dlsym finds it. `latencyVariable` is the PULSE_LATENCY_MSEC=... string
// that AskSoundServerForLatency put into the environment (its digits are rewritten in place a
// step up), and `latencyBaseMs` what it asked for; nullptr and 0 where the program asks nothing.
inline constexpr const char* kSdlOutputEntryName = "VortelleSdlOutputFunctions";
using SdlOutputEntry = const SdlOutputFunctions* (*)(char* latencyVariable, int latencyBaseMs);

// The PULSE_LATENCY_MSEC=... string with its value, in hexadecimal of a fixed width ("0x009",
// which libpulse reads as C does), written in place.
inline constexpr char kLatencyVariableStart[] = "PULSE_LATENCY_MSEC=0x000";
inline void WriteLatencyDigits(char* variable, int milliseconds)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%03x", static_cast<unsigned>(milliseconds) & 0xfffU);
    std::memcpy(variable + sizeof("PULSE_LATENCY_MSEC=") - 1, digits, 5);
}

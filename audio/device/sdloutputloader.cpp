// The functions of outputdevice.h that need SDL, reached in the module that holds them
// (sdloutputmodule.h), which is opened the first time one of them is called, and stays open.

#include "audio/device/outputdevice.h"
#include "audio/device/sdloutputmodule.h"
#include "files/programmodule.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#ifndef VORTELLE_SDL_OUTPUT_MODULE
#error "the build names the module's path relative to the program's folder (VORTELLE_SDL_OUTPUT_MODULE)"
#endif

namespace {

// PULSE_LATENCY_MSEC as the program puts it into the environment, where the user has not set it
// (the module rewrites its digits a step up), and what it asks for first.
char g_latencyVariable[] = "PULSE_LATENCY_MSEC=0x000";
static_assert(sizeof g_latencyVariable == sizeof kLatencyVariableStart);
int g_latencyBaseMs = 0;

// The module's functions once it is open.
std::atomic<const SdlOutputFunctions*> g_functions{nullptr};

// The module's functions, opening it the first time; nullptr, said once on standard error, when it
// cannot be opened.
const SdlOutputFunctions* Module()
{
    static std::once_flag opened;
    std::call_once(opened, [] {
        std::string why;
        const auto entry = reinterpret_cast<SdlOutputEntry>(
            OpenProgramModule(VORTELLE_SDL_OUTPUT_MODULE, kSdlOutputEntryName, why));
        if (!entry) {
            std::fprintf(stderr, "vortelle: cannot open the sound output module: %s\n", why.c_str());
            return;
        }
        g_functions.store(entry(g_latencyBaseMs > 0 ? g_latencyVariable : nullptr, g_latencyBaseMs));
    });
    return g_functions.load();
}

} // namespace

void AskSoundServerForLatency(int milliseconds)
{
    // libpulse reads it when a stream connects; one that is set already (empty included) is kept.
    if (std::getenv("PULSE_LATENCY_MSEC") || milliseconds <= 0)
        return;
    g_latencyBaseMs = milliseconds;
    WriteLatencyDigits(g_latencyVariable, milliseconds);
    putenv(g_latencyVariable);
}

std::unique_ptr<OutputDevice> OpenSdlOutput(const std::string& device, int sampleRate, int periodFrames,
                                            BlockSource& source)
{
    const SdlOutputFunctions* module = Module();
    return module ? module->openOutput(device, sampleRate, periodFrames, source) : nullptr;
}

std::vector<std::string> ListSdlOutputs()
{
    const SdlOutputFunctions* module = Module();
    return module ? module->listOutputs() : std::vector<std::string>{};
}

bool GrowOutputLatency(int steps)
{
    const SdlOutputFunctions* module = Module();
    return module && module->growLatency(steps);
}

// Before the module is opened no device has been, and nothing has grown: it is not opened for this.
OutputLatency CurrentOutputLatency()
{
    const SdlOutputFunctions* module = g_functions.load();
    return module ? module->currentLatency() : OutputLatency{};
}

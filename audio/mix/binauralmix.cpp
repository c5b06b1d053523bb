#include "audio/mix/binauralmix.h"

#include "audio/mix/binauralrenderer.h"
#include "files/programmodule.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#ifndef VORTELLE_BINAURAL_MODULE
#error "the build names the module's path relative to the program's folder (VORTELLE_BINAURAL_MODULE)"
#endif

namespace {

// The module's functions, opening it the first time; nullptr, with the reason in `why`, when it
// cannot be opened. The window thread and a render open it at most once between them.
const BinauralFunctions* Module(std::string& why)
{
    static std::once_flag opened;
    static const BinauralFunctions* functions = nullptr;
    static std::string whyNot;
    std::call_once(opened, [] {
        const auto entry = reinterpret_cast<BinauralEntry>(
            OpenProgramModule(VORTELLE_BINAURAL_MODULE, kBinauralEntryName, whyNot));
        if (entry)
            functions = entry();
    });
    why = whyNot;
    return functions;
}

} // namespace

void KeepOpenAlOffTheSoundServer()
{
    // A user's ALSOFT_DRIVERS stands.
    ::setenv("ALSOFT_DRIVERS", "null", 0);
}

BinauralMix::BinauralMix(int sampleRate)
{
    std::string why;
    const BinauralFunctions* module = Module(why);
    if (!module)
        throw std::runtime_error(kBinauralUnavailable
                                 + ("the program's binaural module cannot be opened (" + why + ")"));
    renderer_ = module->open(sampleRate);
}

BinauralMix::~BinauralMix() = default;

const std::string& BinauralMix::HrtfName() const
{
    return renderer_->HrtfName();
}

void BinauralMix::Render(const BinauralPlacement& placement, float* frames, std::size_t count)
{
    renderer_->Render(placement, frames, count);
}

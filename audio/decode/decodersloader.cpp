// The functions of musicdecoder.h, reached in the decoders' module (decodersmodule.h), which is
// opened the first time one of them is called, and stays open.

#include "audio/decode/decodersmodule.h"
#include "audio/decode/musicdecoder.h"
#include "files/programmodule.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#ifndef VORTELLE_DECODERS_MODULE
#error "the build names the module's path relative to the program's folder (VORTELLE_DECODERS_MODULE)"
#endif

OpenFile::~OpenFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

namespace {

std::atomic<const DecoderFunctions*> g_functions{nullptr};
QString g_whyNot; // why the module could not be opened; written once, before g_functions is read

// The module's functions, opening it the first time; nullptr, said once on standard error, when it
// cannot be opened.
const DecoderFunctions* Module()
{
    static std::once_flag opened;
    std::call_once(opened, [] {
        std::string why;
        const auto entry = reinterpret_cast<DecodersEntry>(
            OpenProgramModule(VORTELLE_DECODERS_MODULE, kDecodersEntryName, why));
        if (!entry) {
            g_whyNot = QString::fromLocal8Bit(why.c_str());
            std::fprintf(stderr, "vortelle: cannot open the music decoders' module: %s\n", why.c_str());
            return;
        }
        g_functions.store(entry());
    });
    return g_functions.load();
}

std::unique_ptr<MusicDecoder> NoDecoders(QString* why)
{
    if (why)
        *why = QStringLiteral("the program's music decoders cannot be opened (%1)").arg(g_whyNot);
    return nullptr;
}

} // namespace

// Without the module, a header's worth is read, and nothing is taken for a module or audio.
std::size_t ModuleProbeBytes()
{
    const DecoderFunctions* module = Module();
    return module ? module->moduleProbeBytes() : 4096;
}

bool ProbedAsModule(const void* data, std::size_t size, std::uint64_t fileSize)
{
    const DecoderFunctions* module = Module();
    return module && module->probedAsModule(data, size, fileSize);
}

std::unique_ptr<MusicDecoder> OpenMusicDecoder(const void* data, std::size_t size, int sampleRate,
                                               QString* why)
{
    const DecoderFunctions* module = Module();
    return module ? module->openBytes(data, size, sampleRate, why) : NoDecoders(why);
}

std::unique_ptr<MusicDecoder> OpenMusicDecoder(const MusicSource& source, int sampleRate, QString* why)
{
    const DecoderFunctions* module = Module();
    return module ? module->openSource(source, sampleRate, why) : NoDecoders(why);
}

bool ReadsAsAudio(const std::shared_ptr<const OpenFile>& file, int sampleRate)
{
    const DecoderFunctions* module = Module();
    return module && module->readsAsAudio(file, sampleRate);
}

QStringList PlayableExtensions()
{
    const DecoderFunctions* module = Module();
    return module ? module->playableExtensions() : QStringList{};
}

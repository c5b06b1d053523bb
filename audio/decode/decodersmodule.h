#pragma once

#include "audio/decode/musicdecoder.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

// The decoders (musicdecoder.cpp and audiofiledecoder.cpp) live in a module of their own, opened
// with dlopen the first time music is probed or opened: libopenmpt, libsndfile with its codecs,
// libmpg123 and libsamplerate are then not loaded and relocated before the window, only when the
// music starts, on the thread that starts it. decodersloader.cpp finds the module by a path
// relative to the program's own file (set by the build), opens it and calls its one entry, which
// gives the functions of musicdecoder.h.

struct DecoderFunctions {
    std::size_t (*moduleProbeBytes)();
    bool (*probedAsModule)(const void* data, std::size_t size, std::uint64_t fileSize);
    std::unique_ptr<MusicDecoder> (*openBytes)(const void* data, std::size_t size, int sampleRate,
                                               QString* why);
    std::unique_ptr<MusicDecoder> (*openSource)(const MusicSource& source, int sampleRate, QString* why);
    bool (*readsAsAudio)(const std::shared_ptr<const OpenFile>& file, int sampleRate);
    QStringList (*playableExtensions)();
};

// The module's entry, as dlsym finds it.
inline constexpr const char* kDecodersEntryName = "VortelleDecoderFunctions";
using DecodersEntry = const DecoderFunctions* (*)();

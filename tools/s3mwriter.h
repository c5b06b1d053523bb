// Writes a Scream Tracker 3 module (.s3m) from a song held in memory: the
// tools that compose the built-in music and the fuzzing seeds both use it.
#pragma once

#include "bytebuffer.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace s3m {

// Blocks are addressed by "parapointers": file offset / 16. Every block
// therefore starts on a 16-byte boundary.
constexpr std::size_t kParagraph = 16;

// --- Song header (0x60 bytes) ---
constexpr std::size_t kHeaderSize = 0x60;
constexpr std::size_t kSongNameSize = 28;
constexpr std::uint8_t kEndOfText = 0x1A;         // follows the name, stops DOS "type"
constexpr std::uint8_t kModuleFileType = 16;      // 16 = module
constexpr std::uint16_t kNoFlags = 0;             // no old-tracker compatibility switches
constexpr std::uint16_t kTrackerVersion = 0x1320; // "made with" tracker 1, version 3.20
constexpr std::uint16_t kUnsignedSamples = 2;     // sample format version 2: unsigned PCM
constexpr std::string_view kSongSignature = "SCRM";
constexpr std::uint8_t kGlobalVolume = 64;   // 0..64
constexpr std::uint8_t kStereo = 0x80;       // master volume byte, bit 7
constexpr std::uint8_t kMasterVolume = 0x30; // bits 0..6: mixing amplification
constexpr std::uint8_t kNoClickRemoval = 0;
constexpr std::uint8_t kPanTablePresent = 0xFC; // a channel pan table follows the pointers
constexpr std::size_t kReservedHeaderBytes = 8;
constexpr std::uint16_t kNoSpecialData = 0;

// --- Channel settings: 32 bytes, one per channel ---
// 0..7 are the left-hand channels L1..L8 and 8..15 the right-hand R1..R8 (the
// side decides the pan only when no pan table is given); 0xFF marks an unused
// channel.
constexpr std::size_t kMaxChannels = 32;
constexpr std::uint8_t kUnusedChannel = 0xFF;
constexpr std::uint8_t kLeft1 = 0, kLeft2 = 1, kLeft3 = 2;
constexpr std::uint8_t kRight1 = 8, kRight2 = 9, kRight3 = 10;

// --- Pan table: 32 bytes; bit 5 says the low nibble holds a pan position ---
constexpr std::uint8_t kPanGiven = 0x20;
constexpr std::uint8_t kPanHardLeft = kPanGiven | 0x0;
constexpr std::uint8_t kPanCentre = kPanGiven | 0x7; // 16 steps have no exact middle; 7 is nearest
constexpr std::uint8_t kPanHardRight = kPanGiven | 0xF;
constexpr std::uint8_t kPanDefault = 0;

// --- Order list ---
constexpr std::uint8_t kEndOfSong = 0xFF; // also pads the list to an even length

// --- Sample header (0x50 bytes) ---
constexpr std::size_t kSampleHeaderSize = 0x50;
constexpr std::uint8_t kDigitalSample = 1; // instrument type (2..7 are AdLib voices)
constexpr std::size_t kDosFileNameSize = 12;
constexpr std::size_t kDataPointerAt = 0x0D; // 3 bytes: high byte, then low word
constexpr std::uint8_t kFullVolume = 64;
constexpr std::uint8_t kNotPacked = 0;
constexpr std::uint8_t kLoopFlag = 0x01;
constexpr std::uint8_t kSixteenBitFlag = 0x04;
constexpr std::size_t kPlayerScratchSize = 12; // used by the tracker while playing
constexpr std::size_t kSampleNameSize = 28;
constexpr std::string_view kSampleSignature = "SCRS";

// --- Packed pattern rows ---
// Each cell written starts with a byte holding its channel (bits 0..4) and
// which fields follow: note and instrument, volume, effect and its parameter.
// A zero byte ends the row.
constexpr int kRowsPerPattern = 64; // every pattern has 64 rows
constexpr std::uint8_t kHasNoteAndInstrument = 0x20;
constexpr std::uint8_t kHasVolume = 0x40;
constexpr std::uint8_t kHasEffect = 0x80;
constexpr std::uint8_t kEndOfRow = 0;

// Note bytes: the high nibble is the octave, the low one the semitone.
constexpr std::uint8_t kNoNote = 0xFF;
constexpr std::uint8_t kNoteCut = 0xFE; // silences the channel
constexpr std::uint8_t kNoVolume = 0xFF;
constexpr std::uint8_t kNoEffect = 0;

// Effects are letters: A = 1, B = 2, ...
constexpr std::uint8_t Effect(char letter)
{
    return static_cast<std::uint8_t>(letter - '@');
}

struct Channel {
    std::uint8_t setting; // kLeft1.., kRight1..
    std::uint8_t pan = kPanDefault;
};

// 8-bit samples are stored as 8-bit data, 16-bit ones as 16-bit data; both
// unsigned in the file, as the header promises.
struct Sample {
    std::string name;
    std::vector<std::int16_t> pcm;
    std::uint32_t middleCRate = 8363; // playback rate at which note C-4 plays it
    bool looped = false;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0; // one past the last looped frame
    bool sixteenBit = true;
};

struct Cell {
    std::uint8_t channel = 0;
    std::uint8_t note = kNoNote;
    std::uint8_t instrument = 0;     // 1-based; written with a note
    std::uint8_t volume = kNoVolume; // 0..64
    std::uint8_t effect = kNoEffect;
    std::uint8_t parameter = 0;
};

// The cells of each row, in the order they are written; rows past the last
// one given are empty.
struct Pattern {
    std::vector<std::vector<Cell>> rows;
};

struct Song {
    std::string_view title;
    std::uint8_t speed = 6;   // ticks per row
    std::uint8_t tempo = 125; // ticks come at tempo * 2 / 5 per second
    std::vector<Channel> channels;
    bool panTable = false; // write the channels' pans, or let their sides place them
    std::vector<Sample> samples;
    std::vector<Pattern> patterns;
    std::vector<std::uint8_t> orders;
};

namespace detail {

inline std::uint32_t ParagraphHere(const ByteBuffer& out)
{
    return static_cast<std::uint32_t>(out.Size() / kParagraph);
}

inline std::uint16_t ShortParapointer(const ByteBuffer& out)
{
    const std::uint32_t paragraph = ParagraphHere(out);
    if (paragraph > 0xFFFF)
        throw std::length_error("module too large for 16-bit parapointers");
    return static_cast<std::uint16_t>(paragraph);
}

inline void ExpectSize(const ByteBuffer& out, std::size_t start, std::size_t size, const char* what)
{
    if (out.Size() - start != size)
        throw std::logic_error(std::string(what) + " has the wrong size");
}

inline void WriteSongHeader(ByteBuffer& out, const Song& song, std::size_t orderCount)
{
    out.Text(song.title, kSongNameSize);
    out.U8(kEndOfText);
    out.U8(kModuleFileType);
    out.Zeros(2);
    out.U16le(static_cast<std::uint16_t>(orderCount));
    out.U16le(static_cast<std::uint16_t>(song.samples.size()));
    out.U16le(static_cast<std::uint16_t>(song.patterns.size()));
    out.U16le(kNoFlags);
    out.U16le(kTrackerVersion);
    out.U16le(kUnsignedSamples);
    out.Text(kSongSignature, kSongSignature.size());
    out.U8(kGlobalVolume);
    out.U8(song.speed);
    out.U8(song.tempo);
    out.U8(kStereo | kMasterVolume);
    out.U8(kNoClickRemoval);
    out.U8(song.panTable ? kPanTablePresent : 0);
    out.Zeros(kReservedHeaderBytes);
    out.U16le(kNoSpecialData);
    for (std::size_t channel = 0; channel < kMaxChannels; ++channel)
        out.U8(channel < song.channels.size() ? song.channels[channel].setting : kUnusedChannel);
    ExpectSize(out, 0, kHeaderSize, "song header");
}

// Writes a sample header with the data pointer left blank; returns where the
// header starts so the pointer can be filled in once the data is placed.
inline std::size_t WriteSampleHeader(ByteBuffer& out, const Sample& sample)
{
    const std::size_t start = out.Size();
    out.U8(kDigitalSample);
    out.Zeros(kDosFileNameSize);
    out.Zeros(3);                                             // data pointer, see kDataPointerAt
    out.U32le(static_cast<std::uint32_t>(sample.pcm.size())); // length in frames
    out.U32le(sample.loopStart);
    out.U32le(sample.loopEnd);
    out.U8(kFullVolume); // default volume; notes may set their own
    out.Zeros(1);
    out.U8(kNotPacked);
    out.U8(static_cast<std::uint8_t>((sample.sixteenBit ? kSixteenBitFlag : 0)
                                     | (sample.looped ? kLoopFlag : 0)));
    out.U32le(sample.middleCRate);
    out.Zeros(kPlayerScratchSize);
    out.Text(sample.name, kSampleNameSize);
    out.Text(kSampleSignature, kSampleSignature.size());
    ExpectSize(out, start, kSampleHeaderSize, "sample header");
    return start;
}

inline void WritePattern(ByteBuffer& out, const Pattern& pattern)
{
    if (pattern.rows.size() > static_cast<std::size_t>(kRowsPerPattern))
        throw std::length_error("a pattern has more than 64 rows");
    const std::size_t start = out.Size();
    out.U16le(0); // packed length in bytes, counting these two; filled in below
    for (int row = 0; row < kRowsPerPattern; ++row) {
        if (static_cast<std::size_t>(row) < pattern.rows.size()) {
            for (const Cell& cell : pattern.rows[static_cast<std::size_t>(row)]) {
                const bool hasNote = cell.note != kNoNote;
                const bool hasVolume = cell.volume != kNoVolume;
                const bool hasEffect = cell.effect != kNoEffect;
                out.U8(static_cast<std::uint8_t>(cell.channel | (hasNote ? kHasNoteAndInstrument : 0)
                                                 | (hasVolume ? kHasVolume : 0)
                                                 | (hasEffect ? kHasEffect : 0)));
                if (hasNote) {
                    out.U8(cell.note);
                    out.U8(cell.instrument);
                }
                if (hasVolume)
                    out.U8(cell.volume);
                if (hasEffect) {
                    out.U8(cell.effect);
                    out.U8(cell.parameter);
                }
            }
        }
        out.U8(kEndOfRow);
    }
    out.PatchU16le(start, static_cast<std::uint16_t>(out.Size() - start));
}

// Frames offset to unsigned, little-endian where 16-bit.
inline void WriteSampleData(ByteBuffer& out, const Sample& sample)
{
    for (const std::int16_t frame : sample.pcm) {
        if (sample.sixteenBit)
            out.U16le(static_cast<std::uint16_t>(frame + 32768));
        else
            out.U8(static_cast<std::uint8_t>(frame + 128));
    }
}

} // namespace detail

// Layout: header, orders, instrument and pattern pointers, pan table; then
// the sample headers, the patterns and the sample data, each on a paragraph
// boundary.
inline std::vector<std::uint8_t> Write(const Song& song)
{
    std::vector<std::uint8_t> orders = song.orders;
    if (orders.size() % 2 != 0)
        orders.push_back(kEndOfSong);
    ByteBuffer out;
    detail::WriteSongHeader(out, song, orders.size());
    out.Append(orders);
    const std::size_t samplePointers = out.Size();
    out.Zeros(2 * song.samples.size());
    const std::size_t patternPointers = out.Size();
    out.Zeros(2 * song.patterns.size());
    if (song.panTable) {
        for (std::size_t channel = 0; channel < kMaxChannels; ++channel)
            out.U8(channel < song.channels.size() ? song.channels[channel].pan : kPanDefault);
    }

    std::vector<std::size_t> sampleHeaders;
    for (std::size_t index = 0; index < song.samples.size(); ++index) {
        out.AlignTo(kParagraph);
        out.PatchU16le(samplePointers + 2 * index, detail::ShortParapointer(out));
        sampleHeaders.push_back(detail::WriteSampleHeader(out, song.samples[index]));
    }
    for (std::size_t index = 0; index < song.patterns.size(); ++index) {
        out.AlignTo(kParagraph);
        out.PatchU16le(patternPointers + 2 * index, detail::ShortParapointer(out));
        detail::WritePattern(out, song.patterns[index]);
    }
    for (std::size_t index = 0; index < song.samples.size(); ++index) {
        out.AlignTo(kParagraph);
        const std::uint32_t paragraph = detail::ParagraphHere(out);
        if (paragraph > 0xFF'FFFF)
            throw std::length_error("module too large for 24-bit sample pointers");
        out.PatchU8(sampleHeaders[index] + kDataPointerAt, static_cast<std::uint8_t>(paragraph >> 16));
        out.PatchU16le(sampleHeaders[index] + kDataPointerAt + 1, static_cast<std::uint16_t>(paragraph));
        detail::WriteSampleData(out, song.samples[index]);
    }
    return out.Bytes();
}

} // namespace s3m

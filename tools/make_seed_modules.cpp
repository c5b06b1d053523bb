// make_seed_modules: writes a few tiny tracker modules of our own, the seeds
// from which the music fuzzer (tests/fuzz) starts.
//
//   usage: make_seed_modules OUT_DIR
//
// Writes tiny.s3m, tiny.mod and tiny.xm into OUT_DIR. Each is well under 4 KB
// and plays about two seconds: one short pattern of a few notes over two
// synthesised 8-bit samples, a looped square wave and a burst of noise, with
// a few effects (arpeggio, vibrato, volume slides and settings, a note cut,
// portamento) so that the fuzzer starts from files that reach the decoder's
// effect handling, not only its header parsing. The noise comes from a
// fixed-seed generator, so every build writes the same bytes.

#include "bytebuffer.h"
#include "s3mwriter.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ===========================================================================
// Samples
// ===========================================================================

// Signed 8-bit sample frames.
using Pcm8 = std::vector<std::int8_t>;

// One cycle of a square wave, 32 frames: played at 8363 Hz (the middle C rate
// of all three formats) it sounds at about 261 Hz. Loops.
Pcm8 SquareCycle()
{
    Pcm8 pcm(32);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = i < pcm.size() / 2 ? 48 : -48;
    return pcm;
}

// 512 frames of noise that fades out linearly; does not loop.
Pcm8 NoiseBurst()
{
    Pcm8 pcm(512);
    std::uint32_t state = 0x2545F491u;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        state = state * 1664525u + 1013904223u; // a plain linear congruential generator
        const int value = static_cast<int>(state >> 24) - 128;
        const int fade = static_cast<int>(pcm.size() - i);
        pcm[i] = static_cast<std::int8_t>(value * fade / static_cast<int>(pcm.size()));
    }
    return pcm;
}

// The two instruments of every seed: a looped square wave and a burst of noise.
struct SeedSample {
    std::string_view name;
    Pcm8 pcm;
    bool looped;
    bool envelope; // a short volume envelope, faded out after note-off, where the format has one
};

std::array<SeedSample, 2> SeedSamples()
{
    return {{{"square", SquareCycle(), true, true}, {"noise", NoiseBurst(), false, false}}};
}

void ExpectSize(const ByteBuffer& out, std::size_t start, std::size_t size, const char* what)
{
    if (out.Size() - start != size)
        throw std::logic_error(std::string(what) + " has the wrong size");
}

// ===========================================================================
// Scream Tracker 3 (.s3m): two channels, left and right
// ===========================================================================

std::vector<std::uint8_t> WriteS3m()
{
    using s3m::Effect;
    constexpr std::uint8_t kBreak = Effect('C');
    constexpr std::uint8_t kSlide = Effect('D');
    constexpr std::uint8_t kVibrato = Effect('H');
    constexpr std::uint8_t kArpeggio = Effect('J');

    s3m::Song song;
    song.title = "tiny s3m";
    song.channels = {{s3m::kLeft1}, {s3m::kRight1}}; // no pan table: the sides place them
    for (const SeedSample& seed : SeedSamples()) {
        s3m::Sample& sample = song.samples.emplace_back();
        sample.name = seed.name;
        sample.pcm.assign(seed.pcm.begin(), seed.pcm.end());
        sample.sixteenBit = false;
        sample.looped = seed.looped;
        sample.loopEnd = seed.looped ? static_cast<std::uint32_t>(seed.pcm.size()) : 0;
    }
    // Square-wave tune on the left, noise beats on the right; a break after
    // row 15 makes the pattern 16 rows long. Notes: octave in the high nibble,
    // semitone in the low.
    s3m::Pattern& pattern = song.patterns.emplace_back();
    pattern.rows.resize(16);
    pattern.rows[0] = {{0, 0x40, 1, 48, kArpeggio, 0x47}, {1, 0x50, 2, 40}}; // C-4, major chord arpeggio
    pattern.rows[4] = {{0, 0x44, 1, 48, kVibrato, 0x46}, {1, 0x50, 2, 32}};  // E-4
    pattern.rows[8] = {{0, 0x47, 1, 64, kSlide, 0x04}, {1, 0x50, 2, 40}};    // G-4, fading
    pattern.rows[12] = {{0, s3m::kNoteCut}, {1, 0x50, 2, 32}};
    pattern.rows[15] = {{0, s3m::kNoNote, 0, s3m::kNoVolume, kBreak, 0x00}};
    song.orders = {0};
    return s3m::Write(song);
}

// ===========================================================================
// ProTracker (.mod, "M.K."): four channels
// ===========================================================================

std::vector<std::uint8_t> WriteMod()
{
    constexpr int kSampleSlots = 31;
    constexpr int kRows = 64;
    constexpr int kChannels = 4;

    // Amiga periods of a few notes.
    constexpr std::uint16_t kC1 = 856, kC2 = 428, kE2 = 339, kG2 = 285, kC3 = 214;

    struct Event {
        int row;
        int channel;
        std::uint16_t period; // 0 for none
        std::uint8_t sample;  // 1-based, 0 for none
        std::uint8_t effect;  // 0 with parameter 0 is "none"
        std::uint8_t parameter;
    };
    // Tune on channel 0, noise on 1, bass on 2; channel 3 sets the speed and
    // breaks the pattern after row 15.
    const std::vector<Event> events = {
        {0, 0, kC2, 1, 0x0, 0x47},                             // arpeggio
        {0, 1, kC3, 2, 0xC, 0x28},                             // set volume
        {0, 2, kC1, 1, 0x0, 0x00},  {0, 3, 0, 0, 0xF, 0x06},   // speed 6
        {4, 0, kE2, 1, 0x4, 0x46},                             // vibrato
        {4, 1, kC3, 2, 0x0, 0x00},  {8, 0, kG2, 1, 0xA, 0x04}, // volume slide down
        {8, 1, kC3, 2, 0x0, 0x00},  {8, 2, kC1, 1, 0x3, 0x08}, // portamento, to the same note
        {12, 0, 0, 0, 0xE, 0xC2},                              // cut the note after two ticks
        {12, 1, kC3, 2, 0xC, 0x20}, {15, 3, 0, 0, 0xD, 0x00},  // pattern break
    };

    const std::array<SeedSample, 2> samples = SeedSamples();

    ByteBuffer out;
    out.Text("tiny mod", 20);
    for (int slot = 0; slot < kSampleSlots; ++slot) {
        if (slot < static_cast<int>(samples.size())) {
            const SeedSample& sample = samples[static_cast<std::size_t>(slot)];
            const auto words = static_cast<std::uint16_t>(sample.pcm.size() / 2);
            out.Text(sample.name, 22);
            out.U16be(words);                     // lengths count 16-bit words
            out.U8(0);                            // finetune
            out.U8(64);                           // volume
            out.U16be(0);                         // loop start
            out.U16be(sample.looped ? words : 1); // a loop of one word is no loop
        } else {
            out.Zeros(22 + 2 + 1 + 1 + 2);
            out.U16be(1);
        }
    }
    out.U8(1);   // song length in orders
    out.U8(127); // restart position, as most trackers write it
    out.U8(0);   // order 0: pattern 0
    out.Zeros(127);
    out.Text("M.K.", 4);
    ExpectSize(out, 0, 1084, "MOD header");

    for (int row = 0; row < kRows; ++row) {
        for (int channel = 0; channel < kChannels; ++channel) {
            Event cell{row, channel, 0, 0, 0, 0};
            for (const Event& event : events)
                if (event.row == row && event.channel == channel)
                    cell = event;
            out.U8(static_cast<std::uint8_t>((cell.sample & 0xF0) | (cell.period >> 8)));
            out.U8(static_cast<std::uint8_t>(cell.period));
            out.U8(static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.effect));
            out.U8(cell.parameter);
        }
    }
    for (const SeedSample& sample : samples)
        for (const std::int8_t frame : sample.pcm)
            out.S8(frame);
    return out.Bytes();
}

// ===========================================================================
// FastTracker 2 (.xm): two channels, one instrument with a volume envelope
// ===========================================================================

std::vector<std::uint8_t> WriteXm()
{
    constexpr int kRows = 16; // XM patterns may be any length up to 256
    constexpr int kChannels = 2;
    constexpr std::uint8_t kC4 = 49, kE4 = 53, kG4 = 56, kC5 = 61, kNoteOff = 97;

    struct Event {
        int row;
        int channel;
        std::uint8_t note;       // 0 for none
        std::uint8_t instrument; // 0 for none
        std::uint8_t volume;     // volume column: 0x10..0x50 sets 0..64, 0 for none
        std::uint8_t effect;
        std::uint8_t parameter;
    };
    const std::vector<Event> events = {
        {0, 0, kC4, 1, 0x40, 0x0, 0x37},                                         // arpeggio
        {0, 1, kC5, 2, 0x38, 0x0, 0x00},       {4, 0, kE4, 1, 0x00, 0x4, 0x46},  // vibrato
        {4, 1, kC5, 2, 0x30, 0x0, 0x00},       {8, 0, kG4, 1, 0x00, 0x1, 0x04},  // portamento up
        {8, 1, kC5, 2, 0x38, 0xA, 0x02},                                         // volume slide down
        {12, 0, kNoteOff, 0, 0x00, 0x0, 0x00}, {12, 1, kC5, 2, 0x30, 0xC, 0x18}, // set volume
    };

    const std::array<SeedSample, 2> instruments = SeedSamples();

    ByteBuffer out;
    out.Text("Extended Module: ", 17);
    out.Text("tiny xm", 20);
    out.U8(0x1A);
    out.Text("make_seed_modules", 20);
    out.U16le(0x0104);
    const std::size_t headerStart = out.Size();
    out.U32le(276); // header size, from this field to the end of the order table
    out.U16le(1);   // song length
    out.U16le(0);   // restart position
    out.U16le(kChannels);
    out.U16le(1); // patterns
    out.U16le(static_cast<std::uint16_t>(instruments.size()));
    out.U16le(1);   // linear frequency table
    out.U16le(6);   // speed
    out.U16le(125); // tempo
    out.U8(0);      // order 0: pattern 0
    out.Zeros(255);
    ExpectSize(out, headerStart, 276, "XM header");

    // The pattern, packed: a byte with bit 7 set says which fields follow.
    ByteBuffer packed;
    for (int row = 0; row < kRows; ++row) {
        for (int channel = 0; channel < kChannels; ++channel) {
            Event cell{row, channel, 0, 0, 0, 0, 0};
            for (const Event& event : events)
                if (event.row == row && event.channel == channel)
                    cell = event;
            std::uint8_t what = 0x80;
            if (cell.note)
                what |= 0x01;
            if (cell.instrument)
                what |= 0x02;
            if (cell.volume)
                what |= 0x04;
            if (cell.effect)
                what |= 0x08;
            if (cell.parameter)
                what |= 0x10;
            packed.U8(what);
            if (cell.note)
                packed.U8(cell.note);
            if (cell.instrument)
                packed.U8(cell.instrument);
            if (cell.volume)
                packed.U8(cell.volume);
            if (cell.effect)
                packed.U8(cell.effect);
            if (cell.parameter)
                packed.U8(cell.parameter);
        }
    }
    out.U32le(9); // pattern header size
    out.U8(0);    // packing type
    out.U16le(kRows);
    out.U16le(static_cast<std::uint16_t>(packed.Size()));
    for (const std::uint8_t byte : packed.Bytes())
        out.U8(byte);

    for (const SeedSample& instrument : instruments) {
        const std::size_t start = out.Size();
        out.U32le(263); // instrument header size
        out.Text(instrument.name, 22);
        out.U8(0);     // type
        out.U16le(1);  // samples
        out.U32le(40); // sample header size
        out.Zeros(96); // every note plays sample 0
        // Volume envelope: (tick, level) points, then the unused pan envelope.
        const std::array<std::uint16_t, 6> points{0, 64, 8, 40, 40, 24};
        for (const std::uint16_t value : points)
            out.U16le(value);
        out.Zeros(48 - 2 * points.size());
        out.Zeros(48);
        out.U8(instrument.envelope ? 3 : 0);        // volume points
        out.U8(0);                                  // pan points
        out.U8(2);                                  // volume sustain point
        out.Zeros(2);                               // volume loop
        out.Zeros(3);                               // pan sustain and loop
        out.U8(instrument.envelope ? 0x03 : 0x00);  // volume envelope on, with sustain
        out.U8(0);                                  // pan envelope off
        out.Zeros(4);                               // no auto-vibrato
        out.U16le(instrument.envelope ? 0x400 : 0); // fade-out after note-off
        out.Zeros(22);
        ExpectSize(out, start, 263, "XM instrument header");

        const auto length = static_cast<std::uint32_t>(instrument.pcm.size());
        out.U32le(length); // in bytes
        out.U32le(0);
        out.U32le(instrument.looped ? length : 0);
        out.U8(64);                              // volume
        out.S8(0);                               // finetune
        out.U8(instrument.looped ? 0x01 : 0x00); // 8-bit, forward loop
        out.U8(128);                             // pan: centre
        out.S8(0);                               // relative note
        out.U8(0);
        out.Text(instrument.name, 22);

        // 8-bit data is stored as the difference to the frame before.
        std::int8_t previous = 0;
        for (const std::int8_t frame : instrument.pcm) {
            out.S8(static_cast<std::int8_t>(frame - previous));
            previous = frame;
        }
    }
    return out.Bytes();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "usage: make_seed_modules OUT_DIR\n";
        return EXIT_FAILURE;
    }
    try {
        const std::filesystem::path folder(argv[1]);
        std::filesystem::create_directories(folder);
        WriteFile(folder / "tiny.s3m", WriteS3m());
        WriteFile(folder / "tiny.mod", WriteMod());
        WriteFile(folder / "tiny.xm", WriteXm());
    } catch (const std::exception& error) {
        std::cerr << "make_seed_modules: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

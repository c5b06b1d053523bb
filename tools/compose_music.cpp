// compose_music: composes the music Vortelle plays and writes it as a
// Scream Tracker 3 module (.s3m).
//
//   usage: compose_music OUT.s3m
//
// Everything in the module is made here. The instruments are synthesised from
// sine partials and noise, and the score is written in a small text notation
// (see "The score" below). Only integer arithmetic is used, and the noise comes
// from a fixed-seed generator, so every build on every machine writes the same
// bytes.
//
// The piece is laid out for a listener between two speakers: the lead melody
// is panned hard left, the counter voice (arpeggios, later a counter-melody)
// hard right, and bass and drums sit in the middle. Whatever the program does
// to the two sides is heard at once.

#include "bytebuffer.h"
#include "s3mwriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// ===========================================================================
// Fixed-point arithmetic
//
// Levels and angles are Q30 numbers: 1.0 is stored as 2^30.
// ===========================================================================

constexpr int kFractionBits = 30;
constexpr std::int64_t kOne = std::int64_t{1} << kFractionBits;
constexpr std::int64_t kHalfPi = 1'686'629'713; // pi / 2 in Q30

constexpr std::int64_t Multiply(std::int64_t a, std::int64_t b)
{
    return (a * b) >> kFractionBits;
}

constexpr std::int64_t Power(std::int64_t base, std::int64_t exponent)
{
    std::int64_t result = kOne;
    for (; exponent > 0; exponent >>= 1) {
        if (exponent & 1)
            result = Multiply(result, base);
        base = Multiply(base, base);
    }
    return result;
}

// sin(x) for 0 <= x <= pi/2 (Q30 in and out), from its Taylor series up to
// x^11; the error is below 1e-7, far finer than a 16-bit sample can show.
constexpr std::int64_t SineOfAcuteAngle(std::int64_t x)
{
    const std::int64_t xSquared = Multiply(x, x);
    std::int64_t series = kOne;
    for (const std::int64_t divisor : {110, 72, 42, 20, 6})
        series = kOne - Multiply(xSquared, series) / divisor;
    return Multiply(x, series);
}

// One full turn of a sine wave in kSineSteps steps, peaking at kSinePeak.
constexpr int kSineSteps = 4096;
constexpr int kSinePeak = 32767;
using SineTable = std::array<std::int32_t, kSineSteps>;

constexpr SineTable MakeSineTable()
{
    constexpr int quarter = kSineSteps / 4;
    SineTable table{};
    for (int step = 0; step < kSineSteps; ++step) {
        const int quadrant = step / quarter;
        const int intoQuadrant = step % quarter;
        const int fromAxis = quadrant % 2 == 0 ? intoQuadrant : quarter - intoQuadrant;
        const std::int64_t angle = kHalfPi * fromAxis / quarter;
        const std::int64_t magnitude = (SineOfAcuteAngle(angle) * kSinePeak + kOne / 2) >> kFractionBits;
        table[step] = static_cast<std::int32_t>(quadrant < 2 ? magnitude : -magnitude);
    }
    return table;
}

constexpr SineTable kSine = MakeSineTable();

// Sine of a phase held as a 32-bit fraction of a full turn, interpolated
// between table steps. Used by oscillators whose pitch glides.
int SineOfPhase(std::uint32_t phase)
{
    constexpr int kFractionWidth = 32 - 12; // 12 bits pick one of the 4096 steps
    static_assert(kSineSteps == 1 << 12);
    const std::uint32_t step = phase >> kFractionWidth;
    const std::int64_t fraction = phase & ((1u << kFractionWidth) - 1);
    const std::int64_t here = kSine[step];
    const std::int64_t next = kSine[(step + 1) % kSineSteps];
    return static_cast<int>(here + (((next - here) * fraction) >> kFractionWidth));
}

// The per-sample gain (Q30) that halves a level every `halfLife` samples,
// found by bisection so that no floating-point library is involved.
constexpr std::int64_t HalvingGain(std::int64_t halfLife)
{
    std::int64_t below = 0;    // below^halfLife <= 1/2
    std::int64_t above = kOne; // above^halfLife >  1/2
    while (above - below > 1) {
        const std::int64_t middle = (below + above) / 2;
        if (Power(middle, halfLife) > kOne / 2)
            above = middle;
        else
            below = middle;
    }
    return below;
}

// A level (Q30) that starts at 1.0 and dies away exponentially.
class Decay {
public:
    explicit Decay(std::int64_t halfLifeSamples)
        : gain_(HalvingGain(halfLifeSamples))
    {
    }

    std::int64_t Next()
    {
        const std::int64_t current = level_;
        level_ = Multiply(level_, gain_);
        return current;
    }

private:
    std::int64_t gain_;
    std::int64_t level_ = kOne;
};

constexpr std::int64_t SamplesIn(int milliseconds, std::uint32_t rate)
{
    return std::int64_t{milliseconds} * rate / 1000;
}

// White noise from a 32-bit xorshift generator, -32768..32767.
class Noise {
public:
    explicit Noise(std::uint32_t seed)
        : state_(seed)
    {
    }

    int Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<int>(state_ >> 16) - 32768;
    }

private:
    std::uint32_t state_;
};

// ===========================================================================
// Instruments
// ===========================================================================

using Sample = s3m::Sample; // 16-bit

// Every sample is normalised to this peak; loudness is set in the score.
constexpr std::int64_t kSamplePeak = 30'000;

std::vector<std::int16_t> Normalise(const std::vector<std::int64_t>& raw)
{
    std::int64_t loudest = 1;
    for (const std::int64_t value : raw)
        loudest = std::max(loudest, value < 0 ? -value : value);
    std::vector<std::int16_t> pcm;
    pcm.reserve(raw.size());
    for (const std::int64_t value : raw)
        pcm.push_back(static_cast<std::int16_t>(value * kSamplePeak / loudest));
    return pcm;
}

// Fades the end of a one-shot sound linearly to silence, so it stops without a click.
void FadeOutTail(std::vector<std::int64_t>& raw, std::size_t tailLength)
{
    const std::size_t start = raw.size() - tailLength;
    for (std::size_t n = start; n < raw.size(); ++n)
        raw[n] = raw[n] * static_cast<std::int64_t>(raw.size() - n) / static_cast<std::int64_t>(tailLength);
}

// --- Pitched instruments ----------------------------------------------------
//
// A pitched sample is a whole number of cycles of kCycleLength frames. At
// kPitchedRate one cycle lasts one period of middle C (261.63 Hz), so note C-4
// plays every pitched instrument at concert pitch.

constexpr int kCycleLength = 64;
constexpr std::uint32_t kPitchedRate = 16'744;
constexpr int kSettleHalfLives = 10; // by then the attack has faded to 1/1024
constexpr int kLoopCycles = 4;

// One harmonic's amplitude, per mille, at the start of a note and once the
// note has settled into its sustained tone.
struct Partial {
    int onset;
    int settled;
};

struct ToneRecipe {
    std::string_view name;
    std::vector<Partial> partials; // harmonics 1, 2, 3, ...
    int halfLifeMs;                // how fast the fundamental settles (at C-4)
    int brightnessPercent;         // how much faster each higher harmonic settles
};

// Adds one harmonic gliding from its onset to its settled amplitude. From
// `settleLength` on it holds the settled amplitude exactly, which is what makes
// the loop at the end of the sample seamless.
void AddPartial(std::vector<std::int64_t>& raw, int harmonic, Partial partial, std::int64_t halfLife,
                std::size_t settleLength)
{
    constexpr std::size_t kSineStepsPerFrame = kSineSteps / kCycleLength;
    const std::int64_t onset = std::int64_t{partial.onset} << 16;
    const std::int64_t settled = std::int64_t{partial.settled} << 16;
    Decay attack(halfLife);
    for (std::size_t n = 0; n < raw.size(); ++n) {
        const std::int64_t attackLeft = n < settleLength ? attack.Next() : 0;
        const std::int64_t amplitude = settled + Multiply(onset - settled, attackLeft);
        const std::size_t step = (n * static_cast<std::size_t>(harmonic) * kSineStepsPerFrame) % kSineSteps;
        raw[n] += amplitude * kSine[step];
    }
}

Sample SynthesiseTone(const ToneRecipe& recipe)
{
    const std::int64_t halfLife = SamplesIn(recipe.halfLifeMs, kPitchedRate);
    const std::int64_t settleCycles = (kSettleHalfLives * halfLife + kCycleLength - 1) / kCycleLength;
    const auto settleLength = static_cast<std::size_t>(settleCycles * kCycleLength);
    const std::size_t length = settleLength + kLoopCycles * kCycleLength;

    std::vector<std::int64_t> raw(length, 0);
    for (std::size_t index = 0; index < recipe.partials.size(); ++index) {
        const auto harmonic = static_cast<int>(index + 1);
        const std::int64_t partialHalfLife =
            halfLife * 100 / (100 + recipe.brightnessPercent * static_cast<std::int64_t>(index));
        AddPartial(raw, harmonic, recipe.partials[index], partialHalfLife, settleLength);
    }
    return Sample{std::string(recipe.name),
                  Normalise(raw),
                  kPitchedRate,
                  true,
                  static_cast<std::uint32_t>(settleLength),
                  static_cast<std::uint32_t>(length)};
}

// A bright, saw-like pluck that rings on as a soft, rounder tone.
const ToneRecipe kLeadRecipe{"Pluck lead",
                             {{1000, 560},
                              {500, 200},
                              {333, 80},
                              {250, 30},
                              {200, 12},
                              {167, 0},
                              {143, 0},
                              {125, 0},
                              {111, 0},
                              {100, 0}},
                             90,
                             40};

// A hollow, soft square (odd harmonics only) that settles to a gentle hum.
const ToneRecipe kCounterRecipe{
    "Soft square",
    {{1000, 700}, {0, 0}, {333, 150}, {0, 0}, {200, 40}, {0, 0}, {143, 0}, {0, 0}, {111, 0}},
    120,
    30};

// A round bass: mostly fundamental, with a little body from the next harmonics.
const ToneRecipe kBassRecipe{"Round bass", {{1000, 900}, {500, 250}, {250, 60}, {100, 0}}, 150, 50};

// --- Drums --------------------------------------------------------------------
//
// One-shot sounds played at C-4, i.e. at kDrumRate.

constexpr std::uint32_t kDrumRate = 22'050;
constexpr int kDrumFadeMs = 20;

// 32-bit phase increment per frame for a frequency given in 1/65536 Hz.
std::uint32_t PhaseStep(std::int64_t hertzQ16)
{
    return static_cast<std::uint32_t>((hertzQ16 << 16) / kDrumRate);
}

Sample FinishDrum(std::string name, std::vector<std::int64_t> raw)
{
    FadeOutTail(raw, static_cast<std::size_t>(SamplesIn(kDrumFadeMs, kDrumRate)));
    return Sample{std::move(name), Normalise(raw), kDrumRate, false, 0, 0};
}

// A sine whose pitch drops quickly from about 150 Hz to 48 Hz.
Sample SynthesiseKick()
{
    constexpr std::int64_t kRestingHz = 48;
    constexpr std::int64_t kDropHz = 100;
    Decay loudness(SamplesIn(90, kDrumRate));
    Decay drop(SamplesIn(30, kDrumRate));
    std::vector<std::int64_t> raw(static_cast<std::size_t>(SamplesIn(400, kDrumRate)));
    std::uint32_t phase = 0;
    for (std::int64_t& frame : raw) {
        frame = Multiply(loudness.Next(), SineOfPhase(phase));
        phase += PhaseStep((kRestingHz << 16) + Multiply(kDropHz << 16, drop.Next()));
    }
    return FinishDrum("Kick", std::move(raw));
}

// Softened noise over a short 185 Hz body.
Sample SynthesiseSnare()
{
    constexpr std::int64_t kBodyHz = 185;
    Noise noise(0x5EED'0001);
    Decay rattle(SamplesIn(70, kDrumRate));
    Decay body(SamplesIn(40, kDrumRate));
    std::vector<std::int64_t> raw(static_cast<std::size_t>(SamplesIn(250, kDrumRate)));
    std::int64_t smoothed = 0;
    std::uint32_t phase = 0;
    for (std::int64_t& frame : raw) {
        smoothed += (noise.Next() - smoothed) / 2; // takes the sharpest edge off the hiss
        frame = 3 * Multiply(rattle.Next(), smoothed) + 2 * Multiply(body.Next(), SineOfPhase(phase));
        phase += PhaseStep(kBodyHz << 16);
    }
    return FinishDrum("Snare", std::move(raw));
}

// A short burst of the high part of white noise.
Sample SynthesiseHat()
{
    Noise noise(0x5EED'0002);
    Decay loudness(SamplesIn(20, kDrumRate));
    std::vector<std::int64_t> raw(static_cast<std::size_t>(SamplesIn(90, kDrumRate)));
    int previous = 0;
    for (std::int64_t& frame : raw) {
        const int current = noise.Next();
        frame = Multiply(loudness.Next(), current - previous); // a first difference keeps the highs
        previous = current;
    }
    return FinishDrum("Hi-hat", std::move(raw));
}

// ===========================================================================
// The score
// ===========================================================================

// A row is a sixteenth note; four rows make a beat and four beats a bar.
constexpr int kRowsPerBar = 16;
constexpr int kBarsPerPattern = 4;
constexpr int kRowsPerPattern = kRowsPerBar * kBarsPerPattern; // 64, all S3M allows

// The player advances one row every kSpeed ticks, and ticks come at
// kTempo * 2 / 5 per second. With six ticks a row and four rows a beat, the
// tempo value is the number of beats per minute: a 64-row pattern lasts 9.6 s.
constexpr std::uint8_t kSpeed = 6;
constexpr std::uint8_t kTempo = 100;

enum Channel : std::uint8_t {
    kLeadChannel,
    kCounterChannel,
    kBassChannel,
    kKickChannel,
    kSnareChannel,
    kHatChannel,
    kChannelCount
};

// Instrument numbers as written in patterns; they follow the sample list.
enum Instrument : std::uint8_t {
    kNoInstrument,
    kLeadInstrument,
    kCounterInstrument,
    kBassInstrument,
    kKickInstrument,
    kSnareInstrument,
    kHatInstrument
};

using s3m::kNoNote;
using s3m::kNoteCut;
using s3m::kNoVolume;
constexpr int kHighestOctave = 7;

struct Cell {
    std::uint8_t note = kNoNote;
    std::uint8_t instrument = kNoInstrument;
    std::uint8_t volume = kNoVolume; // 0..64

    bool Empty() const { return note == kNoNote && volume == kNoVolume; }
};

struct Pattern {
    std::array<std::array<Cell, kChannelCount>, kRowsPerPattern> rows{};
};

// --- Reading the notation -----------------------------------------------------
//
// A line is a run of "symbol:rows" steps. Melodies spell out pitches ("E5:6"
// is E in octave 5 held for six rows, "F#4", "Bb3"; "-:4" is a four-row rest);
// accompaniment figures name chord tones instead (see chordTone). Bars are
// separated by '|' and each must add up to exactly one bar.

struct Step {
    std::string_view symbol;
    int rows;
};

std::vector<std::string_view> SplitOn(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> result;
    for (const std::string_view part : SplitOn(text, ' '))
        if (!part.empty())
            result.push_back(part);
    return result;
}

Step ParseStep(std::string_view word)
{
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos || colon + 1 == word.size())
        throw std::invalid_argument("step without a length: " + std::string(word));
    int rows = 0;
    for (const char digit : word.substr(colon + 1)) {
        if (digit < '0' || digit > '9')
            throw std::invalid_argument("bad step length: " + std::string(word));
        rows = rows * 10 + (digit - '0');
    }
    return {word.substr(0, colon), rows};
}

using Bar = std::vector<Step>;

std::vector<Bar> ParseBars(std::string_view text)
{
    std::vector<Bar> bars;
    for (const std::string_view barText : SplitOn(text, '|')) {
        Bar bar;
        int rows = 0;
        for (const std::string_view word : Words(barText)) {
            bar.push_back(ParseStep(word));
            rows += bar.back().rows;
        }
        if (rows != kRowsPerBar)
            throw std::invalid_argument("bar of " + std::to_string(rows) + " rows: " + std::string(barText));
        bars.push_back(std::move(bar));
    }
    return bars;
}

// Semitones above C of a note letter.
int SemitoneOf(char letter)
{
    constexpr std::array<int, 7> kFromA = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (letter < 'A' || letter > 'G')
        throw std::invalid_argument(std::string("not a note letter: ") + letter);
    return kFromA[static_cast<std::size_t>(letter - 'A')];
}

// Applies a '#' or 'b' after a note letter, if there is one, and consumes it.
int Accidental(std::string_view& rest)
{
    if (rest.empty() || (rest.front() != '#' && rest.front() != 'b'))
        return 0;
    const int shift = rest.front() == '#' ? 1 : -1;
    rest.remove_prefix(1);
    return shift;
}

// "C5", "F#4", "Bb3" -> semitones above C in octave 0.
int ParsePitch(std::string_view name)
{
    if (name.size() < 2)
        throw std::invalid_argument("bad pitch: " + std::string(name));
    std::string_view rest = name.substr(1);
    const int semitone = SemitoneOf(name.front()) + Accidental(rest);
    if (rest.size() != 1 || rest.front() < '0' || rest.front() > '0' + kHighestOctave)
        throw std::invalid_argument("bad octave: " + std::string(name));
    return (rest.front() - '0') * 12 + semitone;
}

std::uint8_t NoteByte(int pitch)
{
    if (pitch < 0 || pitch / 12 > kHighestOctave)
        throw std::invalid_argument("pitch out of range: " + std::to_string(pitch));
    return static_cast<std::uint8_t>((pitch / 12) << 4 | pitch % 12);
}

struct Chord {
    int root = 0; // semitones above C
    bool minor = false;
};

// "C", "Am", "F#m", ...
Chord ParseChord(std::string_view symbol)
{
    std::string_view rest = symbol.substr(1);
    Chord chord;
    chord.root = (SemitoneOf(symbol.front()) + Accidental(rest) + 12) % 12;
    chord.minor = rest == "m";
    if (!rest.empty() && !chord.minor)
        throw std::invalid_argument("unknown chord: " + std::string(symbol));
    return chord;
}

// Chord tones by name: R root, 3 third, 5 fifth, 8 root an octave up, 10 third
// an octave up. Returns semitones above the root.
int ChordTone(const Chord& chord, std::string_view degree)
{
    const int third = chord.minor ? 3 : 4;
    if (degree == "R")
        return 0;
    if (degree == "3")
        return third;
    if (degree == "5")
        return 7;
    if (degree == "8")
        return 12;
    if (degree == "10")
        return 12 + third;
    throw std::invalid_argument("unknown chord tone: " + std::string(degree));
}

// --- From notation to pattern rows -------------------------------------------

struct NoteEvent {
    int row;
    std::uint8_t note; // a note byte, or kNoteCut for a rest
};

using Chords = std::array<std::string_view, kBarsPerPattern>;

// A melody written out note by note over the whole pattern.
std::vector<NoteEvent> MelodyEvents(std::string_view text)
{
    const std::vector<Bar> bars = ParseBars(text);
    if (bars.size() != kBarsPerPattern)
        throw std::invalid_argument("melody is not one pattern long: " + std::string(text));
    std::vector<NoteEvent> events;
    int row = 0;
    for (const Bar& bar : bars) {
        for (const Step& step : bar) {
            events.push_back({row, step.symbol == "-" ? kNoteCut : NoteByte(ParsePitch(step.symbol))});
            row += step.rows;
        }
    }
    return events;
}

// A one-bar figure of chord tones, played over each bar's chord. The chord's
// root is placed on the lowest pitch at or above `lowestRoot`.
std::vector<NoteEvent> FigureEvents(std::string_view figure, const Chords& chords, int lowestRoot)
{
    const std::vector<Bar> bars = ParseBars(figure);
    if (bars.size() != 1)
        throw std::invalid_argument("a figure is one bar long: " + std::string(figure));
    std::vector<NoteEvent> events;
    for (int barIndex = 0; barIndex < kBarsPerPattern; ++barIndex) {
        const Chord chord = ParseChord(chords[static_cast<std::size_t>(barIndex)]);
        const int root = lowestRoot + (chord.root - lowestRoot % 12 + 12) % 12;
        int row = barIndex * kRowsPerBar;
        for (const Step& step : bars.front()) {
            events.push_back({row, NoteByte(root + ChordTone(chord, step.symbol))});
            row += step.rows;
        }
    }
    return events;
}

void Place(Pattern& pattern, Channel channel, Instrument instrument, int volume,
           const std::vector<NoteEvent>& events)
{
    for (const NoteEvent& event : events) {
        Cell& cell = pattern.rows[static_cast<std::size_t>(event.row)][channel];
        cell.note = event.note;
        if (event.note != kNoteCut) {
            cell.instrument = instrument;
            cell.volume = static_cast<std::uint8_t>(volume);
        }
    }
}

// A drum bar, one character per row: 'X' loud, 'x' medium, 'o' soft, '.' rest.
struct Groove {
    std::string_view kick;
    std::string_view snare;
    std::string_view hat;
};

struct DrumVoice {
    Channel channel;
    Instrument instrument;
    int loud;
    int medium;
    int soft;

    int VolumeFor(char hit) const
    {
        switch (hit) {
        case 'X':
            return loud;
        case 'x':
            return medium;
        case 'o':
            return soft;
        case '.':
            return 0;
        default:
            throw std::invalid_argument(std::string("unknown drum hit: ") + hit);
        }
    }
};

constexpr DrumVoice kKickVoice{kKickChannel, kKickInstrument, 56, 42, 30};
constexpr DrumVoice kSnareVoice{kSnareChannel, kSnareInstrument, 48, 36, 24};
constexpr DrumVoice kHatVoice{kHatChannel, kHatInstrument, 36, 26, 16};

constexpr std::uint8_t kDrumNote = 4 << 4; // C-4: drums play at their recorded rate

void PlaceDrumBar(Pattern& pattern, int firstRow, const DrumVoice& voice, std::string_view hits)
{
    if (hits.size() != kRowsPerBar)
        throw std::invalid_argument("drum bar is not one bar long: " + std::string(hits));
    for (int row = 0; row < kRowsPerBar; ++row) {
        const int volume = voice.VolumeFor(hits[static_cast<std::size_t>(row)]);
        if (volume > 0)
            pattern.rows[static_cast<std::size_t>(firstRow + row)][voice.channel] =
                Cell{kDrumNote, voice.instrument, static_cast<std::uint8_t>(volume)};
    }
}

void PlaceDrums(Pattern& pattern, const std::array<Groove, kBarsPerPattern>& bars)
{
    for (int bar = 0; bar < kBarsPerPattern; ++bar) {
        const Groove& groove = bars[static_cast<std::size_t>(bar)];
        PlaceDrumBar(pattern, bar * kRowsPerBar, kKickVoice, groove.kick);
        PlaceDrumBar(pattern, bar * kRowsPerBar, kSnareVoice, groove.snare);
        PlaceDrumBar(pattern, bar * kRowsPerBar, kHatVoice, groove.hat);
    }
}

// A voice is written either note by note or as a chord-tone figure.
struct Line {
    enum class Writing { Melody, Figure };
    Writing writing;
    std::string_view text;
    int volume; // 0..64
};

struct Section {
    Chords chords;
    Line lead;
    Line counter;
    Line bass;
    std::array<Groove, kBarsPerPattern> drums;
};

// Lowest roots for the accompaniment figures: arpeggios start between F3 and
// E4, under the melody; the bass walks between C2 and B2.
const int kArpeggioLowestRoot = ParsePitch("F3");
const int kBassLowestRoot = ParsePitch("C2");

std::vector<NoteEvent> Realise(const Line& line, const Chords& chords, int lowestRoot)
{
    return line.writing == Line::Writing::Melody ? MelodyEvents(line.text)
                                                 : FigureEvents(line.text, chords, lowestRoot);
}

Pattern Compose(const Section& section)
{
    Pattern pattern;
    Place(pattern, kLeadChannel, kLeadInstrument, section.lead.volume,
          Realise(section.lead, section.chords, kArpeggioLowestRoot));
    Place(pattern, kCounterChannel, kCounterInstrument, section.counter.volume,
          Realise(section.counter, section.chords, kArpeggioLowestRoot));
    Place(pattern, kBassChannel, kBassInstrument, section.bass.volume,
          Realise(section.bass, section.chords, kBassLowestRoot));
    PlaceDrums(pattern, section.drums);
    return pattern;
}

// --- The piece ------------------------------------------------------------------
//
// C major, 100 beats per minute, six four-bar sections played once each
// (57.6 s), then the player starts over. The theme (C Am F G) is stated and
// answered, a bridge climbs over F G Em Am and turns back through F G C G,
// and the theme returns with a counter-melody in place of the arpeggios. Each
// section's last melody note is at most a step from the next section's first;
// the last section ends on the dominant with a small drum fill, so the piece
// flows straight back into its beginning.

constexpr int kLeadVolume = 64;
constexpr int kArpeggioVolume = 22;
constexpr int kCounterMelodyVolume = 26;
constexpr int kBassVolume = 45;

using Writing = Line::Writing;

constexpr Line kThemeLead{Writing::Melody,
                          "E5:6 D5:2 C5:4 G4:4 | A4:4 C5:4 E5:6 D5:2 | C5:6 A4:2 F5:4 E5:2 D5:2 | D5:12 -:4",
                          kLeadVolume};
constexpr Line kAnswerLead{Writing::Melody,
                           "E5:6 F5:2 G5:4 E5:4 | A5:6 G5:2 E5:4 C5:4 | F5:6 E5:2 C5:4 A4:4 | G4:4 B4:4 D5:8",
                           kLeadVolume};
constexpr Line kBridgeLead{Writing::Melody,
                           "C5:4 F5:4 A5:6 G5:2 | G5:4 D5:4 B4:6 D5:2 | E5:6 D5:2 E5:4 G5:4 | A5:8 E5:4 C5:4",
                           kLeadVolume};
constexpr Line kTurnLead{Writing::Melody,
                         "C5:4 F5:4 A5:6 G5:2 | G5:6 F5:2 D5:4 B4:4 | C5:8 E5:4 G5:4 | F5:4 D5:4 B4:4 D5:4",
                         kLeadVolume};

// Eighth-note arpeggios: up and down through two octaves in the theme, a
// rocking broken chord in the bridge.
constexpr Line kRisingArpeggio{Writing::Figure, "R:2 3:2 5:2 8:2 10:2 8:2 5:2 3:2", kArpeggioVolume};
constexpr Line kRockingArpeggio{Writing::Figure, "R:2 5:2 3:2 5:2 8:2 5:2 3:2 5:2", kArpeggioVolume};

// The counter-melodies move in half notes, mostly a third or sixth under the
// lead, and against it where the lead climbs.
constexpr Line kThemeCounter{Writing::Melody, "G4:8 E4:8 | C4:4 E4:4 A4:8 | F4:8 A4:8 | B4:8 G4:4 D4:4",
                             kCounterMelodyVolume};
constexpr Line kAnswerCounter{Writing::Melody, "C5:8 G4:8 | C5:8 A4:8 | A4:8 F4:8 | D4:4 G4:4 B4:8",
                              kCounterMelodyVolume};

constexpr Line kWalkingBass{Writing::Figure, "R:6 R:2 5:4 8:4", kBassVolume};
constexpr Line kPulsingBass{Writing::Figure, "R:8 5:4 8:4", kBassVolume};

constexpr Groove kBackbeat{"X.......X.x.....", "....X.......X...", "x.o.x.o.x.o.x.o."};
constexpr Groove kLightBeat{"X.....x.X.......", "....X.......X...", "o.x.o.x.o.x.o.x."};
constexpr Groove kFillBeat{"X.......X.......", "....X...o.o.x.X.", "x.o.x.o.x......."};

constexpr Chords kThemeChords{"C", "Am", "F", "G"};

const std::array<Section, 6> kSections{{
    {kThemeChords, kThemeLead, kRisingArpeggio, kWalkingBass, {kBackbeat, kBackbeat, kBackbeat, kBackbeat}},
    {kThemeChords, kAnswerLead, kRisingArpeggio, kWalkingBass, {kBackbeat, kBackbeat, kBackbeat, kBackbeat}},
    {{"F", "G", "Em", "Am"},
     kBridgeLead,
     kRockingArpeggio,
     kPulsingBass,
     {kLightBeat, kLightBeat, kLightBeat, kLightBeat}},
    {{"F", "G", "C", "G"},
     kTurnLead,
     kRockingArpeggio,
     kPulsingBass,
     {kLightBeat, kLightBeat, kLightBeat, kLightBeat}},
    {kThemeChords, kThemeLead, kThemeCounter, kWalkingBass, {kBackbeat, kBackbeat, kBackbeat, kBackbeat}},
    {kThemeChords, kAnswerLead, kAnswerCounter, kWalkingBass, {kBackbeat, kBackbeat, kBackbeat, kFillBeat}},
}};

// ===========================================================================
// Writing the module
// ===========================================================================

// Lead hard left, counter voice hard right, the rest in the middle.
const std::array<s3m::Channel, kChannelCount> kChannelSetup{{
    {s3m::kLeft1, s3m::kPanHardLeft},   // lead
    {s3m::kRight1, s3m::kPanHardRight}, // counter voice
    {s3m::kLeft2, s3m::kPanCentre},     // bass
    {s3m::kRight2, s3m::kPanCentre},    // kick
    {s3m::kLeft3, s3m::kPanCentre},     // snare
    {s3m::kRight3, s3m::kPanCentre},    // hi-hat
}};

// The score's grid as the module's rows: the cells that hold something.
s3m::Pattern Packed(const Pattern& pattern)
{
    s3m::Pattern packed;
    for (const auto& row : pattern.rows) {
        std::vector<s3m::Cell>& cells = packed.rows.emplace_back();
        for (std::uint8_t channel = 0; channel < kChannelCount; ++channel) {
            const Cell& cell = row[channel];
            if (!cell.Empty())
                cells.push_back({channel, cell.note, cell.instrument, cell.volume});
        }
    }
    return packed;
}

s3m::Song ComposeSong()
{
    s3m::Song song;
    song.title = "Vortelle";
    song.speed = kSpeed;
    song.tempo = kTempo;
    song.channels.assign(kChannelSetup.begin(), kChannelSetup.end());
    song.panTable = true;
    // In instrument-number order (see Instrument).
    song.samples = {SynthesiseTone(kLeadRecipe), SynthesiseTone(kCounterRecipe),
                    SynthesiseTone(kBassRecipe), SynthesiseKick(),
                    SynthesiseSnare(),           SynthesiseHat()};
    for (const Section& section : kSections) {
        song.orders.push_back(static_cast<std::uint8_t>(song.patterns.size()));
        song.patterns.push_back(Packed(Compose(section)));
    }
    return song;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "usage: compose_music OUT.s3m\n";
        return EXIT_FAILURE;
    }
    try {
        WriteFile(argv[1], s3m::Write(ComposeSong()));
    } catch (const std::exception& error) {
        std::cerr << "compose_music: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

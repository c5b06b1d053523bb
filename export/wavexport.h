#pragma once

#include "audio/mix/mixswitch.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

// Rendering the mixed music to a WAV file, without a window or a device: the music pulled block by
// block through the engine's pipeline (audio/engine/blockpipeline.h), the mix switch and the output stage, as
// the window's output device pulls it, so that the file holds what the window plays.
struct WavExportJob {
    // The WAV file to write, a name as FileNameFromBytes (files/filename.h) makes it; "-" for
    // standard output.
    QString output;
    bool replace = false; // whether an existing file named `output` may be replaced
    // How much music; without it, the music once through, up to where its decoder ends.
    std::optional<double> seconds;
    QString module; // the music file, a module or an audio file; empty: the embedded music
    QRect speakers; // the sprites' places in the window's client area
    QRect listener;
    float srcRot = 0.0f; // orientations in degrees
    float camRot = 0.0f;
    bool binaural = false; // through the binaural mix (audio/mix/binauralmix.h), whatever `mix` says
    MixChoice mix;         // the mix or pan law, heard from the first block
    // A lesson file (lessons/, docs/lessons.md) to play back: its music, where it started and
    // every change at its frame, in place of `module`, the places, the angles, `binaural` and `mix`.
    QString lesson;
    // Where to write the mix's figures, one row per block mixed; empty for nowhere. Replaced only
    // with `replace`, as `output` is.
    QString gainsCsv;
};

inline constexpr double kMaxExportSeconds = 3600.0;

// The name of standard output as the job's output.
inline const QString kStandardOutputName = QStringLiteral("-");

// The gains table's first line: what each row holds.
inline constexpr char kGainsCsvHeader[] =
    "frame,law,left_from_left,left_from_right,right_from_left,right_from_right,balance_db,level_db\n";

// What a rendering found on the way.
struct WavExportResult {
    // Decoded samples that played as silence (audio/common/samplesanitiser.h), each pass of a loop
    // counted again.
    std::uint64_t badSamples = 0;
};

// The line that tells the user of the bad samples a rendering met; empty for none.
QString BadSamplesRendered(std::uint64_t badSamples);

// Writes the job's WAV file: 32-bit float stereo at the music's rate. The samples it writes are
// finite and not clipped: the output stage runs at 0 dB for a file (OutputStage::Target::File),
// so they may lie beyond full scale as the music and the mix make them, where a device would get
// them clipped.
//
// A file is written under a temporary name beside it and renamed into place when it is complete
// (files/replacingfile.h): an error leaves no partial file, and a file that was there before as
// it was. The music file being read is never written, under whatever name it is given. Standard
// output, and a pipe or a character device named as the output (OpenPipeOrDevice), are written
// into as they are, never a terminal.
//
// With a lesson, each of its changes applies from its own frame on: a block of kPeriodFrames is
// split there, so that the same lesson gives the same bytes every time and, once the last change is
// heard, the samples that a render of that change's scene gives for the same frames (the exact
// mix's; the binaural one moves its sources smoothly, as OpenAL Soft does). A pause takes no
// frames of the music and is passed over. The frames count from the music's start, at the
// lesson's rate turned into the rendering's.
//
// Throws LessonError (lessons/lesson.h) for a lesson file that cannot be read, before anything is
// written, MusicFileError (audio/decode/musicfile.h) for a music file that cannot be read or decoded,
// FileExistsError (files/replacingfile.h) for an existing output that may not be replaced, and
// FileWriteError or std::runtime_error when the output cannot be written, and std::runtime_error
// when the binaural mix is asked for and OpenAL Soft cannot render it.
WavExportResult ExportWav(const WavExportJob& job);

#pragma once

#include <QRect>
#include <QString>

// Rendering the mixed music to a WAV file, through the decoder and the mixing callback that
// playback uses, without a window or a device.
struct WavExportJob {
    QString output;     // the WAV file to write
    double seconds = 0; // how much music
    QString module;     // empty: the embedded music
    QRect speakers;     // the sprites' places in the window's client area
    QRect listener;
    float srcRot = 0.0f; // orientations in degrees
    float camRot = 0.0f;
};

inline constexpr double kMaxExportSeconds = 3600.0;

// Writes the job's WAV file: 32-bit float stereo at the music's rate. Throws MusicFileError
// (audio/musicfile.h) for a module that cannot be read or decoded and std::runtime_error when the
// output cannot be written.
void ExportWav(const WavExportJob& job);

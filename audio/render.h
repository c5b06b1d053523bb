#pragma once

#include "scene/layout.h"

#include <QPoint>
#include <QString>

// Rendering the mixed music to a file, through the decoder and the mixing callback that playback
// uses, without a window or a device.
struct RenderJob {
    QString output;                          // the WAV file to write
    double seconds = 10.0;                   // how much music
    QString module;                          // empty: the embedded music
    QPoint srcPos = kStoredSpeakers.topLeft(); // Left and Top of the speakers
    QPoint camPos = kStoredListener.topLeft(); // Left and Top of the listener
    float srcRot = 0.0f;                     // orientations in degrees
    float camRot = 0.0f;
};

inline constexpr double kMaxRenderSeconds = 3600.0;

// Writes the job's WAV file: 32-bit float stereo at 44100 Hz. Throws MusicFileError
// (audio/musicfile.h) for a module that cannot be read or decoded and std::runtime_error when the
// output cannot be written.
void RenderToWav(const RenderJob& job);

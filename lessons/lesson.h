#pragma once

// A lesson: what the user did to the scene while the music played, so that it can be played back,
// or rendered, exactly as it was heard. docs/lessons.md describes its file.

#include "audio/mix/panlaws.h"
#include "scene/scene.h"

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <variant>
#include <vector>

// The version of the lesson file that this program writes, and the newest it reads.
inline constexpr int kLessonVersion = 1;

// The most frames of music a lesson may span: a week at its sample rate. A frame beyond it is no
// recording but a damaged file.
inline constexpr std::uint64_t kMostLessonSeconds = 7 * 24 * 3600;

// The sample rates a lesson may be counted in (those a music file may have).
inline constexpr std::uint32_t kLeastLessonSampleRate = 173;
inline constexpr std::uint32_t kMostLessonSampleRate = 11'289'600;

// What the user can change while the music plays. Each change holds the new value.
struct SceneChange { // the four values together, as the window stores them after a move or a turn
    SceneValues values;
};
struct LawChange {
    Law law;
};
struct DistanceModelChange {
    DistanceModel model;
};
struct BinauralChange {
    bool on;
};
struct VolumeChange { // dB, within OutputStage's range
    float db;
};
struct MuteChange {
    bool on;
};
struct PauseChange {
    bool on;
};
using LessonChange = std::variant<SceneChange, LawChange, DistanceModelChange, BinauralChange, VolumeChange,
                                  MuteChange, PauseChange>;

// A change and the frame of the music it came at: frames played since the music started, at the
// lesson's sample rate.
struct LessonEvent {
    std::uint64_t frame = 0;
    LessonChange change;
};

// Where everything stood when the recording began.
struct LessonState {
    SceneValues scene;
    Law law = kDefaultLaw;
    DistanceModel distanceModel = kDefaultDistanceModel;
    bool binaural = false;
    float volumeDb = 0.0f;
    bool mute = false;
    bool pause = false;
};

struct Lesson {
    int version = kLessonVersion;
    std::uint32_t sampleRate = 44100;
    // The music that played: a file's name (as filename.h makes names from the system's bytes), or
    // empty for the built-in music.
    QString musicFile;
    LessonState start;
    // In the order of their frames; changes at the same frame in the order they came.
    std::vector<LessonEvent> events;
};

// A lesson file that cannot be read: one line, naming the file and what is wrong with it.
class LessonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

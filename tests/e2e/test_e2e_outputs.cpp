// The program on a sound server without an output, and without a sound server: it starts and shows
// its window, says once on standard error that it waits for an output, and plays as soon as there
// is one. An output that goes away while the music plays neither ends the program nor loses the
// music's place.
//
// Each test leaves the sound server as the fixture started it: with its null sink.

#include "app/storedlayout.h"
#include "scene/measure.h"
#include "support/audiotesting.h"

#include "e2e.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kRate = 44100;

const QString kNoOutputLine =
    QStringLiteral("vortelle: no output device was found; sound starts when one appears\n");

// Puts the sound server back as the fixture started it, however the test ends.
class ServerRestored {
public:
    ServerRestored() = default;
    ~ServerRestored()
    {
        try {
            e2e::StopSoundServer();
            e2e::StartSoundServer();
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
    ServerRestored(const ServerRestored&) = delete;
    ServerRestored& operator=(const ServerRestored&) = delete;
};

// The music as the window mixes it from the start, with the sprites where the window puts them.
std::vector<float> MusicAsMixed(double seconds)
{
    Scene scene;
    const Measurement measured =
        MeasureScene(SpriteCentre(kStoredSpeakers), SpriteCentre(kStoredListener), 0.0f);
    Store(scene.Distance, measured.Distance);
    Store(scene.RelAngle, measured.RelAngle);
    return MixedDecode(static_cast<std::size_t>(seconds * kRate), scene);
}

// The place in `music` (frames from its start) where `recorded` from frame `from` on matches it
// for `frames` frames, when there is one place only. The sink may keep 16-bit samples: a match is
// within a few steps of those.
std::optional<long> PlaceInMusic(const std::vector<float>& recorded, std::size_t from, std::size_t frames,
                                 const std::vector<float>& music)
{
    constexpr float kTolerance = 4.0f / 32768.0f;
    std::optional<long> place;
    const float* piece = recorded.data() + 2 * from;
    for (std::size_t at = 0; 2 * (at + frames) <= music.size(); ++at) {
        const float* candidate = music.data() + 2 * at;
        std::size_t i = 0;
        while (i < 2 * frames && std::fabs(candidate[i] - piece[i]) <= kTolerance)
            ++i;
        if (i < 2 * frames)
            continue;
        if (place)
            return std::nullopt; // the music has this stretch twice
        place = static_cast<long>(at);
    }
    return place;
}

// The frames of a recording from `begin` to `end` that are not silent.
long SoundingFrames(const std::vector<float>& recorded, std::size_t begin, std::size_t end)
{
    long sounding = 0;
    for (std::size_t frame = begin; frame < end; ++frame)
        sounding += recorded[2 * frame] != 0.0f || recorded[2 * frame + 1] != 0.0f ? 1 : 0;
    return sounding;
}

// Where in the music a recording of it ends, or starts: found from the stretch of a tenth of a
// second nearest that end that is the music as it is, counting on from there the frames that
// sounded. A sink that has just woken up, or a stream that the server found empty for a moment,
// leaves gaps of silence: those are not the music's frames.
constexpr std::size_t kStretch = kRate / 10;
constexpr std::size_t kStep = kRate / 100;

std::optional<long> PlaceAfterLastSound(const std::vector<float>& recorded, const std::vector<float>& music)
{
    const std::size_t frames = recorded.size() / 2;
    for (std::size_t end = frames; end >= kStretch; end -= std::min(kStep, end)) {
        if (const std::optional<long> place = PlaceInMusic(recorded, end - kStretch, kStretch, music))
            return *place + static_cast<long>(kStretch) + SoundingFrames(recorded, end, frames);
    }
    return std::nullopt;
}

std::optional<long> PlaceOfFirstSound(const std::vector<float>& recorded, const std::vector<float>& music)
{
    const std::size_t frames = recorded.size() / 2;
    std::size_t first = 0;
    while (first < frames && SoundingFrames(recorded, first, first + 1) == 0)
        ++first;
    for (std::size_t from = first; from + kStretch <= frames; from += kStep) {
        if (const std::optional<long> place = PlaceInMusic(recorded, from, kStretch, music))
            return *place - SoundingFrames(recorded, first, from);
    }
    return std::nullopt;
}

// Keeps a recording beside the servers' files for a look after a failure (raw stereo floats).
void SaveRecording(const QString& name, const std::vector<float>& samples)
{
    QFile file(e2e::Environment().value(QStringLiteral("VORTELLE_E2E_DIR")) + '/' + name
               + QStringLiteral(".raw"));
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<qint64>(samples.size() * sizeof(float)));
    std::printf("recording kept in %s\n", qPrintable(file.fileName()));
}

// A server that has no sink when the program starts: the window shows, the program waits, and
// the sound comes once a sink is there.
TEST(EndToEndOutputs, AServerWithoutASinkAtTheStart)
{
    const ServerRestored restored;
    e2e::StopSoundServer();
    e2e::StartSoundServerWithoutSink();

    e2e::Vortelle vortelle({}, {});
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    QThread::msleep(2000);
    ASSERT_EQ(vortelle.Process().state(), QProcess::Running);

    QElapsedTimer sinceSink;
    sinceSink.start();
    const QString sink = e2e::LoadSink();
    EXPECT_TRUE(e2e::WaitForSound(6.0));
    std::printf("sound %.2f s after the sink was added\n", static_cast<double>(sinceSink.elapsed()) / 1000.0);

    EXPECT_EQ(vortelle.Close(), 0);
    EXPECT_EQ(vortelle.StandardError(), kNoOutputLine);
}

// The only sink goes away while the music plays and comes back: the program goes on, and the
// music with it from about where it was when the sink went, not from where it would have got to.
TEST(EndToEndOutputs, ASinkRemovedWhileTheMusicPlays)
{
    const ServerRestored restored;
    e2e::StopSoundServer();
    e2e::StartSoundServerWithoutSink();
    QString sink = e2e::LoadSink();

    e2e::Vortelle vortelle({}, {});
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    ASSERT_TRUE(e2e::WaitForSound());
    QThread::msleep(2000); // past the first moments of a stream on a sink that was idle
    const std::vector<float> before = e2e::Record(3.0);
    QElapsedTimer sinceRecording;
    sinceRecording.start();
    e2e::UnloadSink(sink);
    // The music plays on, and is not recorded, until pactl has taken the sink away: on a busy
    // machine that may take a few tenths of a second.
    const double unloading = static_cast<double>(sinceRecording.elapsed()) / 1000.0;
    QElapsedTimer away;
    away.start();

    QThread::msleep(3000);
    ASSERT_EQ(vortelle.Process().state(), QProcess::Running);
    sink = e2e::LoadSink();
    const double gone = static_cast<double>(away.elapsed()) / 1000.0;
    // One recording from before the sound comes back to well after it.
    const std::vector<float> after = e2e::Record(6.0);

    EXPECT_EQ(vortelle.Close(), 0);
    EXPECT_TRUE(vortelle.StandardError().isEmpty());

    const std::vector<float> music = MusicAsMixed(40.0);
    const std::optional<long> leftOff = PlaceAfterLastSound(before, music);
    const std::optional<long> wentOn = PlaceOfFirstSound(after, music);
    if (!leftOff || !wentOn) {
        SaveRecording("before", before);
        SaveRecording("after", after);
    }
    ASSERT_TRUE(leftOff) << "the recording before is not the window's music";
    ASSERT_TRUE(wentOn) << "the recording after is not the window's music";
    const double leftOffSeconds = static_cast<double>(*leftOff) / kRate;
    const double wentOnSeconds = static_cast<double>(*wentOn) / kRate;
    std::printf("the sink was away %.2f s (taken away %.2f s after the recording ended); the music last "
                "heard at %.3f s went on at %.3f s\n",
                gone, unloading, leftOffSeconds, wentOnSeconds);
    // What the stream and the sink held when the sink went is not heard, nor what played between
    // the end of the recording and the sink's going, nor on PipeWire what played unheard until
    // the program looked (kOutputWatchInterval); nothing is heard twice.
    EXPECT_GE(wentOnSeconds, leftOffSeconds);
    EXPECT_LT(wentOnSeconds, leftOffSeconds + unloading + 0.5) << "the music went on while there was no sink";
}

// No sound server at all when the program starts, and SDL's driver left for the program to
// choose: one line on standard error however often it looks, and the sound once a server starts.
TEST(EndToEndOutputs, NoSoundServerAtTheStart)
{
    const ServerRestored restored;
    e2e::StopSoundServer();

    e2e::Vortelle vortelle({}, {"SDL_AUDIODRIVER"});
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    QThread::msleep(5000);
    ASSERT_EQ(vortelle.Process().state(), QProcess::Running);

    QElapsedTimer sinceServer;
    sinceServer.start();
    e2e::StartSoundServer();
    EXPECT_TRUE(e2e::WaitForSound(6.0));
    std::printf("sound %.2f s after the sound server was started\n",
                static_cast<double>(sinceServer.elapsed()) / 1000.0);

    EXPECT_EQ(vortelle.Close(), 0);
    EXPECT_EQ(vortelle.StandardError(), kNoOutputLine);
}

} // namespace

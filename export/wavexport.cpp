#include "export/wavexport.h"

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "audio/decode/musicfile.h"
#include "audio/engine/blockpipeline.h"
#include "audio/mix/binauralmix.h"
#include "audio/mix/mixgains.h"
#include "audio/mix/mixswitch.h"
#include "audio/mix/outputstage.h"
#include "export/wavfile.h"
#include "files/filename.h"
#include "files/filewriter.h"
#include "files/replacingfile.h"
#include "lessons/lessoncursor.h"
#include "lessons/lessonfile.h"
#include "scene/measure.h"
#include "scene/normalizeangle.h"
#include "scene/scene.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace {

constexpr auto kMaxExportFrames = static_cast<std::uint64_t>(kMaxExportSeconds * kMusicSampleRate);
const QString kStandardOutput = QStringLiteral("standard output");

// The scene as the window would hold it with the sprites at the job's places.
void SetScene(Scene& scene, const WavExportJob& job)
{
    Store(scene.SrcRot, NormalizeAngle(job.srcRot));
    Store(scene.CamRot, NormalizeAngle(job.camRot));
    const Measurement measured =
        MeasureScene(SpriteCentre(job.speakers), SpriteCentre(job.listener), Load(scene.CamRot));
    Store(scene.Distance, measured.Distance);
    Store(scene.RelAngle, measured.RelAngle);
}

std::unique_ptr<MusicChannel> LoadMusic(const MusicSource& source)
{
    auto music = MusicChannel::Load(source, kMusicSampleRate, 1);
    if (!music) // only the embedded music, which a complete build does not lack
        throw std::runtime_error("The built-in music cannot be decoded");
    return music;
}

// How long the music is once through: the frames its decoder gives before it ends, read as the
// rendering reads them.
std::uint64_t OnceThroughFrames(const MusicSource& source)
{
    const auto music = LoadMusic(source);
    std::vector<float> block(2 * kPeriodFrames);
    std::uint64_t frames = 0;
    while (frames < kMaxExportFrames) {
        const std::size_t got = music->Decode(block.data(), kPeriodFrames);
        frames += got;
        if (got < kPeriodFrames)
            break;
    }
    return std::min(frames, kMaxExportFrames);
}

// A stream the WAV file is written into as it is (standard output, a pipe or a device), checked:
// not the music file, and not a terminal, which binary data would only garble.
void CheckStream(int descriptor, const QString& name, std::optional<FileIdentity> module)
{
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        ThrowSystemWriteError(name, errno);
    if (module && IdentityOf(status) == *module)
        ThrowWriteError(name, QStringLiteral("it is the music file being rendered"));
    if (::isatty(descriptor))
        ThrowWriteError(name, QStringLiteral("it is a terminal; redirect it to a file or a pipe"));
}

// The gain of a volume in dB, as OutputStage's GainOfDb gives it for whole decibels.
float GainOfVolume(float db)
{
    return db == 0.0f ? 1.0f : static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
}

// A lesson played back into a render: its start set before the first block, each change applied
// from its frame on.
class LessonPlayer {
public:
    LessonPlayer(const Lesson& lesson, Scene& scene, MixSwitch& mix, OutputStage& stage)
        : events_(EventsAtRate(lesson, kMusicSampleRate))
        , cursor_(events_)
        , scene_(scene)
        , mix_(mix)
        , stage_(stage)
        , volumeDb_(lesson.start.volumeDb)
        , muted_(lesson.start.mute)
    {
        StoreScene(scene_, lesson.start.scene);
        ApplyLaw(lesson.start.law);
        if (lesson.start.binaural)
            mix_.AskBinaural(true);
        SetGain();
    }

    // Applies the changes due at `frame`; the frame of the next one.
    std::uint64_t ApplyUpTo(std::uint64_t frame)
    {
        for (const LessonEvent& event : cursor_.Advance(frame))
            std::visit([this](const auto& change) { Apply(change); }, event.change);
        return cursor_.NextFrame();
    }

private:
    // Where a law is applied, as the window applies it: binaural, or any other law, which ends
    // the binaural mix.
    void ApplyLaw(Law law) { mix_.AskLaw(law); }

    void Apply(const SceneChange& change) { StoreScene(scene_, change.values); }
    void Apply(const LawChange& change) { ApplyLaw(change.law); }
    void Apply(const DistanceModelChange& change) { mix_.AskDistanceModel(change.model); }
    void Apply(const BinauralChange& change) { mix_.AskBinaural(change.on); }
    void Apply(const VolumeChange& change)
    {
        volumeDb_ = change.db;
        SetGain();
    }
    void Apply(const MuteChange& change)
    {
        muted_ = change.on;
        SetGain();
    }
    void Apply(const PauseChange&) { } // a pause takes no frames of the music

    void SetGain() { stage_.SetGain(muted_ ? 0.0f : GainOfVolume(volumeDb_)); }

    std::vector<LessonEvent> events_;
    LessonCursor cursor_;
    Scene& scene_;
    MixSwitch& mix_;
    OutputStage& stage_;
    float volumeDb_;
    bool muted_;
};

// The gains table (kGainsCsvHeader), kept in memory and written when the render is complete.
class GainsTable {
public:
    GainsTable()
        : text_(kGainsCsvHeader)
    {
    }

    // The row of a block that starts at `frame`, mixed from `scene` by `mix`: the law's own four
    // gains, before its loudness is matched, as --gains gives them; the exact mix's for the exact
    // and the binaural mixes (the binaural mix's filters have no four gains).
    void AddRow(std::uint64_t frame, const Scene& scene, const MixSwitch& mix)
    {
        const SceneValues values = ReadScene(scene);
        if (!figures_ || std::memcmp(&values, &figures_->scene, sizeof values) != 0)
            figures_ = DescribeMix(values);
        const Law heard = mix.LawAsked();
        MixGains gains = figures_->gains;
        double balanceDb = figures_->balanceDb;
        double levelDb = figures_->levelDb;
        if (const std::optional<MixGains> law = LawGains(heard, mix.DistanceModelAsked(), values)) {
            gains = *law;
            balanceDb = BalanceDb(gains);
            levelDb = LevelDb(gains);
        }
        char line[320];
        char* at = line;
        char* const end = line + sizeof line;
        at = std::to_chars(at, end, frame).ptr;
        const char* law = LawName(heard);
        *at++ = ',';
        at = std::copy(law, law + std::strlen(law), at);
        for (double value : {gains.leftFromLeft, gains.leftFromRight, gains.rightFromLeft,
                             gains.rightFromRight, balanceDb, levelDb}) {
            *at++ = ',';
            at = std::to_chars(at, end, value).ptr;
        }
        *at++ = '\n';
        text_.append(line, at - line);
    }

    const QByteArray& Text() const { return text_; }

private:
    QByteArray text_;
    std::optional<SceneMixFigures> figures_; // the last block's, kept while the scene stays
};

// What a render plays besides the music: a lesson's changes, and the table of each block's gains.
struct RenderExtras {
    LessonPlayer* lesson = nullptr;
    GainsTable* gains = nullptr;
    const Scene* scene = nullptr;
    const MixSwitch* mix = nullptr;
};

// Renders the music that `pipeline` pulls into `wav`: `frames` frames, or without them the music once
// through.
void Render(BlockPipeline& pipeline, WavWriter& wav, std::optional<std::uint64_t> frames,
            const RenderExtras& extras)
{
    // A period at a time, as the device asks for the window's sound; a lesson's change splits the
    // period at its frame.
    const std::uint64_t total = frames.value_or(kMaxExportFrames);
    for (std::uint64_t done = 0; done < total;) {
        const std::uint64_t next =
            extras.lesson ? extras.lesson->ApplyUpTo(done) : LessonCursor::kNoMoreEvents;
        const auto count = static_cast<std::size_t>(
            std::min({std::uint64_t{kPeriodFrames} - done % kPeriodFrames, total - done, next - done}));
        if (extras.gains)
            extras.gains->AddRow(done, *extras.scene, *extras.mix);
        const std::size_t decoded = pipeline.Pull(wav.Reserve(count), count);
        const std::size_t kept = frames ? count : decoded;
        wav.Commit(kept);
        done += kept;
        if (!frames && decoded < count)
            break;
    }
}

} // namespace

QString BadSamplesRendered(std::uint64_t badSamples)
{
    if (badSamples == 0)
        return {};
    return QStringLiteral("The music held %1 %2 not numbers or far beyond full scale; %3 rendered as silence")
        .arg(badSamples)
        .arg(badSamples == 1 ? QStringLiteral("sample that is") : QStringLiteral("samples that are"))
        .arg(badSamples == 1 ? QStringLiteral("it was") : QStringLiteral("they were"));
}

// The gains table written whole, as the WAV file is.
void WriteGainsTable(const WavExportJob& job, const GainsTable& table)
{
    ReplacingFile file(job.gainsCsv, job.replace);
    FileWriter out(file.Descriptor(), file.Name());
    out.Write(table.Text().constData(), static_cast<std::size_t>(table.Text().size()));
    out.Flush();
    file.Commit();
}

WavExportResult ExportWav(const WavExportJob& job)
{
    // A lesson is read first: one that cannot be read plays nothing and writes nothing.
    std::optional<Lesson> lesson;
    if (!job.lesson.isEmpty())
        lesson = ReadLesson(job.lesson);
    const QString musicFile = lesson ? lesson->musicFile : job.module;
    // An existing table is refused before the render, not after it.
    if (!job.gainsCsv.isEmpty() && !job.replace && QFileInfo::exists(job.gainsCsv))
        throw FileExistsError(
            MessageBytes(QStringLiteral("Cannot write \"%1\": it exists already").arg(job.gainsCsv)));

    std::optional<FileIdentity> moduleFile;
    MusicSource source;
    if (musicFile.isEmpty()) {
        source = EmbeddedMusic();
    } else {
        FileIdentity identity;
        source = ReadPlayableMusicFile(musicFile, &identity);
        moduleFile = identity;
    }
    auto music = LoadMusic(source);
    Scene scene;
    SetScene(scene, job);
    music->SetLoop(job.seconds.has_value());
    // The window's road, pulled here block by block: the mix asked for from the first block, then
    // the output stage at 0 dB, for a float file, which keeps what lies beyond full scale. A lesson
    // starts as its recording did, and fades to each mix it changes to as the window did.
    MixChoice heard = job.mix;
    if (lesson) {
        heard.law = lesson->start.binaural ? Law::Binaural : lesson->start.law;
        heard.model = lesson->start.distanceModel;
    } else if (job.binaural) {
        heard.law = Law::Binaural;
    }
    const bool binauralUsed =
        heard.law == Law::Binaural
        || (lesson && std::any_of(lesson->events.begin(), lesson->events.end(), [](const LessonEvent& event) {
                const auto* law = std::get_if<LawChange>(&event.change);
                const auto* binaural = std::get_if<BinauralChange>(&event.change);
                return (law && law->law == Law::Binaural) || (binaural && binaural->on);
            }));
    std::unique_ptr<BinauralMix> binaural;
    if (binauralUsed)
        binaural = std::make_unique<BinauralMix>(kMusicSampleRate);
    MixSwitch mix(scene, binaural.get(), heard);
    // The exact mix alone is never matched in loudness, and so need not follow the music's.
    mix.FollowMusicLoudness(lesson || heard.law != Law::Exact);
    OutputStage stage(OutputStage::Target::File);
    std::optional<LessonPlayer> player;
    if (lesson)
        player.emplace(*lesson, scene, mix, stage);
    GainsTable gains;
    const RenderExtras extras{player ? &*player : nullptr, job.gainsCsv.isEmpty() ? nullptr : &gains, &scene,
                              &mix};
    BlockPipeline pipeline(*music);
    pipeline.stage = &stage;
    pipeline.Play(kMusicSampleRate, &mix);

    std::optional<std::uint64_t> frames;
    if (job.seconds)
        frames = static_cast<std::uint64_t>(std::llround(*job.seconds * kMusicSampleRate));

    // Written into as it is: standard output, or a pipe or a device by its name.
    const auto toStream = [&](int descriptor, const QString& name) {
        CheckStream(descriptor, name, moduleFile);
        FileWriter out(descriptor, name);
        // A pipe cannot go back to the header: the length is needed before the first byte.
        if (!frames)
            frames = OnceThroughFrames(source);
        WavWriter wav(out, kMusicSampleRate, frames);
        Render(pipeline, wav, frames, extras);
        wav.Finish();
    };
    const auto finish = [&] {
        if (!job.gainsCsv.isEmpty())
            WriteGainsTable(job, gains);
        return WavExportResult{music->BadSamples()};
    };
    if (job.output == kStandardOutputName) {
        toStream(STDOUT_FILENO, kStandardOutput);
        return finish();
    }
    if (const std::optional<int> stream = OpenPipeOrDevice(job.output)) {
        const QString name = QLatin1Char('"') + job.output + QLatin1Char('"');
        try {
            toStream(*stream, name);
        } catch (...) {
            ::close(*stream);
            throw;
        }
        if (::close(*stream) != 0)
            ThrowSystemWriteError(name, errno);
        return finish();
    }

    {
        ReplacingFile file(job.output, job.replace, moduleFile);
        FileWriter out(file.Descriptor(), file.Name());
        WavWriter wav(out, kMusicSampleRate, frames);
        Render(pipeline, wav, frames, extras);
        wav.Finish();
        file.Commit();
    }
    return finish();
}

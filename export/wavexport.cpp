#include "export/wavexport.h"

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "audio/decode/musicfile.h"
#include "audio/engine/mixer.h"
#include "audio/mix/binauralmix.h"
#include "audio/mix/mixswitch.h"
#include "audio/mix/outputstage.h"
#include "export/wavfile.h"
#include "files/filewriter.h"
#include "files/replacingfile.h"
#include "scene/measure.h"
#include "scene/normalizeangle.h"
#include "scene/scene.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <stdexcept>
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

// Renders the music that `mixer` pulls into `wav`: `frames` frames, or without them the music once
// through.
void Render(Mixer& mixer, WavWriter& wav, std::optional<std::uint64_t> frames)
{
    // A period at a time, as the device asks for the window's sound.
    const std::uint64_t total = frames.value_or(kMaxExportFrames);
    for (std::uint64_t done = 0; done < total;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kPeriodFrames, total - done));
        const std::size_t decoded = mixer.Pull(wav.Reserve(count), count);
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

WavExportResult ExportWav(const WavExportJob& job)
{
    std::optional<FileIdentity> moduleFile;
    MusicSource source;
    if (job.module.isEmpty()) {
        source = EmbeddedMusic();
    } else {
        FileIdentity identity;
        source = ReadPlayableMusicFile(job.module, &identity);
        moduleFile = identity;
    }
    auto music = LoadMusic(source);
    Scene scene;
    SetScene(scene, job);
    music->SetLoop(job.seconds.has_value());
    // The window's road, pulled here block by block: the mix asked for from the first block, then
    // the output stage at 0 dB, for a float file, which keeps what lies beyond full scale.
    MixChoice heard = job.mix;
    if (job.binaural)
        heard.law = Law::Binaural;
    std::unique_ptr<BinauralMix> binaural;
    if (heard.law == Law::Binaural)
        binaural = std::make_unique<BinauralMix>(kMusicSampleRate);
    MixSwitch mix(scene, binaural.get(), heard);
    OutputStage stage(OutputStage::Target::File);
    Mixer mixer(*music);
    mixer.stage = &stage;
    mixer.Play(kMusicSampleRate, &mix);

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
        Render(mixer, wav, frames);
        wav.Finish();
    };
    if (job.output == kStandardOutputName) {
        toStream(STDOUT_FILENO, kStandardOutput);
        return {music->BadSamples()};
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
        return {music->BadSamples()};
    }

    ReplacingFile file(job.output, job.replace, moduleFile);
    FileWriter out(file.Descriptor(), file.Name());
    WavWriter wav(out, kMusicSampleRate, frames);
    Render(mixer, wav, frames);
    wav.Finish();
    file.Commit();
    return {music->BadSamples()};
}

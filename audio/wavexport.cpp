/*
 * Renders the music offline: the job becomes a scene, the mixing callback is attached to the music
 * with that scene, and blocks are pulled from the music and handed to a WavWriter until the
 * requested length is reached. The callback reads the local scene through a pointer during
 * rendering, so the scene is filled before the loop and has to outlive it. The music is loaded
 * before the output is opened, so a module that fails to load leaves an existing output file
 * untouched.
 */
#include "audio/wavexport.h"

#include "audio/audiosettings.h"
#include "audio/musicchannel.h"
#include "audio/musicfile.h"
#include "audio/spatialdsp.h"
#include "audio/wavfile.h"
#include "scene/measure.h"
#include "scene/normalizeangle.h"
#include "scene/scene.h"

#include <QFile>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// The scene as the window would hold it with the sprites at the job's places.
void SetScene(Scene& scene, const WavExportJob& job)
{
    Store(scene.SrcRot, NormalizeAngle(job.srcRot));
    Store(scene.CamRot, NormalizeAngle(job.camRot));
    // Measures with the normalized listener angle read back from the scene, so CamRot has to be
    // stored first.
    const Measurement measured =
        MeasureScene(SpriteCentre(job.speakers), SpriteCentre(job.listener), Load(scene.CamRot));
    Store(scene.Distance, measured.Distance);
    Store(scene.RelAngle, measured.RelAngle);
}

[[noreturn]] void CannotWrite(const QFile& file)
{
    throw std::runtime_error(
        QStringLiteral("Cannot write \"%1\": %2").arg(file.fileName(), file.errorString()).toStdString());
}

} // namespace

void ExportWav(const WavExportJob& job)
{
    const QByteArray bytes = job.module.isEmpty() ? EmbeddedMusic() : ReadPlayableMusicFile(job.module);
    auto music = MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                    kMusicSampleRate, 1);
    if (!music) // only the embedded music, which a complete build does not lack
        throw std::runtime_error("The built-in music cannot be decoded");

    Scene scene;
    SetScene(scene, job);
    music->SetLoop(true);
    music->AttachDsp(1, SpatialDSP, &scene, kSpatialDspPriority);

    QFile file(job.output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        CannotWrite(file);

    // Rounds to the nearest whole frame; seconds must not be negative, since the unsigned cast
    // would turn that into an enormous count.
    const auto frames = static_cast<std::uint64_t>(std::llround(job.seconds * kMusicSampleRate));
    WavWriter wav(file, kMusicSampleRate, frames);
    std::vector<float> block(2 * kPeriodFrames);
    for (std::uint64_t done = 0; done < frames;) {
        // The last block may be shorter: with a period of 256, 1000 frames would go out as three
        // full blocks and one of 232.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kPeriodFrames, frames - done));
        music->Render(block.data(), count, true);
        wav.Write(block.data(), count);
        done += count;
    }
    wav.Finish();
    // QFile buffers its writes, so a full disk may only show up at this flush.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        CannotWrite(file);
}

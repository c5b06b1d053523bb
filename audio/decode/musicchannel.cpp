/*
 * Cuts a decoder's output into whatever frame counts a caller asks for, while the decoder itself
 * is read in pieces of one fixed size. Decode drives ReadPiece, the only place that reads the
 * decoder; a request with room for a whole piece gets it directly, and a smaller one is served
 * from piece_, where staged_ and stagedEnd_ mark what is left. A short piece sets ended_, which
 * stops further reads until looping is turned on or the music is rewound.
 */
#include "audio/decode/musicchannel.h"

#include "audio/common/audiosettings.h"
#include "audio/common/samplesanitiser.h"

#include <algorithm>

std::unique_ptr<MusicChannel> MusicChannel::Load(const void* data, std::size_t size, int sampleRate,
                                                 AudioHandle handle, QString* why)
{
    auto decoder = OpenMusicDecoder(data, size, sampleRate, why);
    if (!decoder)
        return nullptr;
    return std::unique_ptr<MusicChannel>(new MusicChannel(std::move(decoder), handle));
}

std::unique_ptr<MusicChannel> MusicChannel::Load(const MusicSource& source, int sampleRate,
                                                 AudioHandle handle, QString* why)
{
    auto decoder = OpenMusicDecoder(source, sampleRate, why);
    if (!decoder)
        return nullptr;
    return std::unique_ptr<MusicChannel>(new MusicChannel(std::move(decoder), handle));
}

MusicChannel::MusicChannel(std::unique_ptr<MusicDecoder> decoder, AudioHandle handle)
    : handle_(handle)
    , decoder_(std::move(decoder))
    , piece_(2 * static_cast<std::size_t>(kDecodeFrames))
{
}

MusicChannel::~MusicChannel() = default;

void MusicChannel::SetLoop(bool loop)
{
    decoder_->SetLoop(loop);
    // Music that had run out can be read again; frames still staged are kept and handed out first.
    if (loop)
        ended_ = false;
}

double MusicChannel::DurationSeconds() const
{
    return decoder_->DurationSeconds();
}

QString MusicChannel::Title() const
{
    return decoder_->Title();
}

void MusicChannel::Rewind()
{
    decoder_->Rewind();
    ended_ = false;
    // Without this, frames staged before the rewind would play ahead of the beginning.
    staged_ = stagedEnd_ = 0;
}

// One piece of kDecodeFrames frames into `out`; fewer at the end of music that does not loop, and
// from then on none.
std::size_t MusicChannel::ReadPiece(float* out)
{
    if (ended_)
        return 0;
    const auto frames = static_cast<std::size_t>(kDecodeFrames);
    const std::size_t got = decoder_->Read(out, frames);
    // Music that fills its last piece exactly is found to have ended only at the next read, which
    // gets 0 frames.
    if (got < frames)
        ended_ = true;
    // Every decoder's frames pass here, a module's and an audio file's, before a mix can see
    // them.
    if (const std::size_t bad = SilenceBadSamples(out, 2 * got))
        badSamples_.fetch_add(bad, std::memory_order_relaxed);
    return got;
}

std::size_t MusicChannel::Decode(float* out, std::size_t frames)
{
    const auto pieceFrames = static_cast<std::size_t>(kDecodeFrames);
    std::size_t done = 0;
    while (done < frames) {
        if (staged_ == stagedEnd_) {
            if (ended_)
                break;
            // Were a piece 256 frames, a request for 600 would take two directly, then stage a
            // third, copy 88 frames of it and leave 168 for the next call.
            if (frames - done >= pieceFrames) { // a whole piece: straight into place
                done += ReadPiece(out + 2 * done);
                continue;
            }
            staged_ = 0;
            stagedEnd_ = ReadPiece(piece_.data());
            continue;
        }
        const std::size_t count = std::min(stagedEnd_ - staged_, frames - done);
        std::copy_n(piece_.begin() + 2 * static_cast<std::ptrdiff_t>(staged_), 2 * count, out + 2 * done);
        staged_ += count;
        done += count;
    }
    std::fill(out + 2 * done, out + 2 * frames, 0.0f);
    return done;
}

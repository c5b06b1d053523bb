// What the audio thread does while the music plays: the device's callback takes decoded frames
// and mixes them, and calls nothing that allocates or frees memory, not even where the music
// loops and the decoder allocates (on the decoding thread), nor while the mix is switched between
// the exact and the binaural one and back; and the decoding thread's reading of an audio file,
// which allocates nothing once it has begun.
//
// The allocator's calls are counted (support/allocationcount.h); not in a sanitizer's build, which
// has its own allocator, and where these tests are skipped.

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "audio/decode/musicfile.h"
#include "audio/engine/blockpipeline.h"
#include "audio/engine/musicqueue.h"
#include "audio/mix/binauralmix.h"
#include "audio/mix/mixswitch.h"
#include "scene/scene.h"
#include "support/allocationcount.h"
#include "support/audiofiles.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

TEST(AudioThread, AllocatesNothingWhileTheMusicPlaysLoopsAndSwitchesItsMix)
{
    if (!kAllocationsCounted)
        GTEST_SKIP() << "the sanitizer's allocator takes the place of the counting one";

    {
        // The count sees what this thread asks of the allocator, through new as through malloc.
        void* (*volatile allocate)(std::size_t) = std::malloc;
        void* (*volatile allocateNew)(std::size_t) = static_cast<void* (*)(std::size_t)>(&::operator new);
        CountingOnThisThread counting;
        std::free(allocate(64));
        ::operator delete(allocateNew(64));
        ASSERT_EQ(counting.Calls(), 4);
    }

    // The window's music and mixes, with the scene of a busy drag.
    const QByteArray bytes = EmbeddedMusic();
    auto music =
        MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()), kMusicSampleRate, 1);
    ASSERT_NE(music, nullptr);
    Scene scene;
    Store(scene.CamRot, 30.0f);
    Store(scene.SrcRot, 270.0f);
    Store(scene.Distance, 3.2f);
    Store(scene.RelAngle, 45.0f);
    music->SetLoop(true);
    BinauralMix binaural;
    MixSwitch mix(scene, &binaural);

    MusicQueue queue;
    MixTiming timing;
    BlockPipeline pipeline(queue, timing);
    pipeline.Play(kMusicSampleRate, &mix);
    {
        MusicQueue::Hold hold(queue);
        hold.SetMusic(music.get());
        hold.Fill(MusicQueue::kAheadFrames);
    }

    // This thread takes the audio thread's part: block after block, as fast as the decoding
    // thread keeps up, past two of the music's loop points. Every 150 blocks the other mix is
    // asked for; every tenth time it is asked back two blocks later, the fade a third done.
    const auto period = static_cast<std::size_t>(kPeriodFrames);
    const auto frames = static_cast<std::size_t>((2.0 * music->DurationSeconds() + 1.0) * kMusicSampleRate);
    std::vector<float> block(2 * period);
    long calls = 0;
    long otherCalls = 0;
    {
        CountingOnOtherThreads others;
        CountingOnThisThread counting;
        for (std::size_t done = 0; done < frames; done += period) {
            const std::size_t index = done / period;
            if (index % 150 == 0)
                mix.AskBinaural(index / 150 % 2 == 1);
            else if (index % 1500 == 2)
                mix.AskBinaural(!mix.BinauralAsked());
            while (queue.Ready() < period)
                std::this_thread::yield();
            pipeline.RenderBlock(block.data(), period);
        }
        calls = counting.Calls();
        otherCalls = others.Calls();
    }
    EXPECT_EQ(calls, 0) << "the audio thread called the allocator";
    EXPECT_EQ(timing.underruns.load(), 0u);
    EXPECT_EQ(timing.blocks.load(), (frames + period - 1) / period);
    EXPECT_GT(timing.binauralBlocks.load(), timing.blocks.load() / 3) << "the binaural mix was not heard";
    std::printf(
        "%zu frames mixed in blocks of %zu, %llu of them binaural: %ld calls of the allocator on the audio "
        "thread, %ld on the others meanwhile (the decoding thread)\n",
        frames, period, static_cast<unsigned long long>(timing.binauralBlocks.load()), calls, otherCalls);
}

// The decoding thread's side for an audio file: once it has been read through and started again,
// the channel reads it piece after piece, through the rate converter too and across the points
// where it starts again, without calling the allocator. (libFLAC allocates twice when it first
// seeks back to the beginning, and not again; a WAV file allocates nothing from its first piece.)
TEST(DecodingThread, AnAudioFileIsDecodedWithoutAllocating)
{
    if (!kAllocationsCounted)
        GTEST_SKIP() << "the sanitizer's allocator takes the place of the counting one";

    QTemporaryDir dir;
    struct File {
        const char* name;
        int format;
        int rate;
        int channels;
    };
    const File files[] = {
        {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kMusicSampleRate, 2},
        {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32000, 1},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kMusicSampleRate, 2},
    };
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        const QString path = dir.filePath(file.name);
        ASSERT_TRUE(WriteToneFile(path, file.format, file.rate, file.channels, 0.5));
        const QByteArray bytes = ReadWholeFile(path);
        auto music = MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                        kMusicSampleRate, 1);
        ASSERT_NE(music, nullptr);
        music->SetLoop(true);
        std::vector<float> piece(2 * kDecodeFrames);
        for (std::size_t done = 0; done < kMusicSampleRate / 2 + kDecodeFrames; done += kDecodeFrames)
            music->Decode(piece.data(), kDecodeFrames);
        long calls = 0;
        {
            CountingOnThisThread counting;
            for (std::size_t done = 0; done < 2u * kMusicSampleRate; done += kDecodeFrames)
                music->Decode(piece.data(), kDecodeFrames);
            calls = counting.Calls();
        }
        EXPECT_EQ(calls, 0) << "the decoder called the allocator";
    }
}

} // namespace

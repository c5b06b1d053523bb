// How an audio file's length weighs on playing it: the time from naming the file to its first
// block of sound, and the process's peak memory, for WAV files of a minute, ten minutes and an hour
// at 44100 Hz (each a hole in the disk but for its first second of sound). The minute is the
// baseline: each length is printed beside it, as a ratio. Beside the way files are played, the
// old way, the whole file read into memory and decoded from there, for comparison.
//
//   bench_musicfile                 makes the files in a temporary folder and runs each case in a
//                                   process of its own, five times; prints medians
//   bench_musicfile stream FILE     one case: checks FILE as the window does, loads it, decodes its
//                                   first block and then 10 s more, and prints what it measured
//   bench_musicfile whole FILE      the same with the file read whole into memory first

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "audio/decode/musicfile.h"
#include "support/audiofiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr std::size_t kBlockFrames = 512;
constexpr int kPlaySeconds = 10;

struct Figures {
    double firstBlockMs = 0.0;
    double peakMb = 0.0;
};

int Play(bool whole, const char* path)
{
    const auto start = std::chrono::steady_clock::now();
    MusicSource music = ReadPlayableMusicFile(QFile::decodeName(path));
    if (whole && music.file) {
        QFile file(QFile::decodeName(path));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        music = MusicSource(file.readAll());
    }
    auto channel = MusicChannel::Load(music, kMusicSampleRate, 1);
    if (!channel)
        return 1;
    channel->SetLoop(true);
    std::vector<float> block(2 * kBlockFrames);
    channel->Decode(block.data(), kBlockFrames);
    const std::chrono::duration<double, std::milli> firstBlock = std::chrono::steady_clock::now() - start;
    for (std::size_t done = 0; done < std::size_t{kPlaySeconds} * kMusicSampleRate; done += kBlockFrames)
        channel->Decode(block.data(), kBlockFrames);
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %.1f\n", firstBlock.count(), static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

// One case, in a process of its own: its own peak memory.
Figures RunCase(const std::string& self, const char* how, const QString& file)
{
    const std::string command = "'" + self + "' " + how + " '" + QFile::encodeName(file).toStdString() + "'";
    Figures figures;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        if (std::fscanf(out, "%lf %lf", &figures.firstBlockMs, &figures.peakMb) != 2)
            figures = {};
        ::pclose(out);
    }
    return figures;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && (std::strcmp(argv[1], "stream") == 0 || std::strcmp(argv[1], "whole") == 0))
        return Play(std::strcmp(argv[1], "whole") == 0, argv[2]);

    const std::string self = argv[0];
    QTemporaryDir dir;
    struct Length {
        const char* name;
        double seconds;
    };
    const Length lengths[] = {{"1 min", 60.0}, {"10 min", 600.0}, {"1 h", 3600.0}};
    std::printf("%-8s %-7s %18s %10s %14s %10s\n", "length", "read", "first block (ms)", "ratio",
                "peak memory (MB)", "ratio");
    for (const char* how : {"stream", "whole"}) {
        Figures baseline;
        for (const Length& length : lengths) {
            const QString path = dir.filePath(QString::fromLatin1(length.name).remove(' ') + ".wav");
            if (!QFile::exists(path) && !WriteLongWavFile(path, kMusicSampleRate, length.seconds))
                return 1;
            std::vector<double> ms;
            std::vector<double> mb;
            for (int run = 0; run < kRuns; ++run) {
                const Figures figures = RunCase(self, how, path);
                ms.push_back(figures.firstBlockMs);
                mb.push_back(figures.peakMb);
            }
            const Figures median{Median(ms), Median(mb)};
            if (length.seconds == lengths[0].seconds)
                baseline = median;
            std::printf("%-8s %-7s %18.2f %10.2f %14.1f %10.2f\n", length.name, how, median.firstBlockMs,
                        median.firstBlockMs / baseline.firstBlockMs, median.peakMb,
                        median.peakMb / baseline.peakMb);
        }
    }
    return 0;
}

// A long session: the music plays while an automated pointer drags and turns both sprites without
// pause. Memory stays flat after start-up, no error appears, the audio callback's runs take under
// a quarter of its period, and the decoding thread is never late.
//
// All the while the sink's monitor is recorded, and the gaps of silence in it are counted: the
// built-in music has no stretch of exact silence, in any mix (a plain decode of 600 s of it has no
// run of 16 frames below 0.001 on both channels), so a gap is sound that did not reach the sink in
// time (an underrun), heard as a click. On PulseAudio the server's own count of the stream's
// underruns, from its log, is printed beside them, and so are the stalls of the machine itself: a
// thread of the highest real-time priority that sleeps for a millisecond at a time counts how
// often it woke more than 5 ms late. On the shared virtual machines that run these tests such
// stalls come every few seconds even when nothing else runs (seen: 4 in 20 s, the longest 8.4 ms,
// on an idle machine), longer than the server keeps ahead of the program, and a plain client
// (pacat at the same latency) underruns there too. So the gaps are held to a budget that only a
// sound that breaks up for real exceeds: at most 5 a second, and at most 5 % of the time silent
// (seen here, with nothing else running: 1.2 to 2.3 a second, 1.2 % silent; with a period of one
// 128-frame block and no more kept ahead, on a busy machine: 25 a second, 9 % silent). Where the
// program keeps more ahead each time the sound runs dry, it must notice: the sound may break up at
// most twice a minute once the latency has settled after its last step (its gaps within the time
// the program takes to look at its device counted as one). Each gap is printed with the longest
// stall of the machine near it.
//
// The recorder keeps 200 ms of its own: one that keeps 20 ms is itself held back on a busy machine,
// and PipeWire's PulseAudio server then records silence for sound that did reach the sink (seen
// with periods of 1024 frames, 30 s each: 25 gaps recorded at 20 ms, 4 at 200 ms).
//
// It runs for VORTELLE_SOAK_SECONDS (60 by default). With VORTELLE_SOAK_BINAURAL set (the test
// test_e2e_soak_binaural) the B key switches to the binaural mix once the music plays, and the
// callback's runs in that mix are held to the same limits. With VORTELLE_SOAK_FIELDMAP set (the
// test test_e2e_soak_fieldmap) the F key shows the field map first, whose threads then work a map
// out for every step of the drags, and the sound is held to the same limits.

#include "audio/common/audiosettings.h"
#include "audio/device/latencyladder.h"
#include "support/samples.h"

#include "e2e.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A sanitizer's build keeps freed memory in quarantine and runs several times slower: there the
// soak looks for faults, and the figures of memory and time are only printed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuredBuild = false;
#else
constexpr bool kMeasuredBuild = true;
#endif

// Resident memory of a process, in kilobytes.
long ResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Where the sprites are on the screen, found by their colours: the listener is drawn in blues,
// the speakers in greys darker than the field. The labels' corner is left out.
struct Sprites {
    QPoint listener;
    QPoint speakers;
};

std::optional<Sprites> FindSprites(const QImage& screen)
{
    const QRect client(e2e::kClientOnScreen, kClientArea);
    QRect blue;
    QRect grey;
    for (int y = client.top(); y <= client.bottom(); ++y) {
        for (int x = client.left(); x <= client.right(); ++x) {
            const QPoint local = QPoint(x, y) - e2e::kClientOnScreen;
            if ((local.x() < 120 && local.y() < 72) || (local.y() >= 274 && local.x() < 290))
                continue; // the labels
            const QRgb p = screen.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (b > r + 60 && b > g + 20)
                blue |= QRect(x, y, 1, 1);
            else if (r == g && g == b && r < 140)
                grey |= QRect(x, y, 1, 1);
        }
    }
    if (blue.isEmpty() || grey.isEmpty())
        return std::nullopt;
    return Sprites{blue.center(), grey.center()};
}

// A drag there and back, and a turn down and up again, for one sprite.
void Exercise(QPoint sprite, QPoint away)
{
    std::vector<QPoint> drag(6, away / 6);
    drag.insert(drag.end(), 6, -away / 6);
    e2e::Gesture(sprite, "1", drag, 0.015);
    std::vector<QPoint> turn(5, QPoint(0, 4));
    turn.insert(turn.end(), 5, QPoint(0, -4));
    e2e::Gesture(sprite, "3", turn, 0.015);
}

// Records the sink's monitor on a thread of its own for the life of the object and counts the
// gaps of silence after the first sound (e2e::kGapFrames).
class GapWatch {
public:
    struct Count {
        long frames = 0; // recorded after the first sound
        long gaps = 0;
        long gapFrames = 0; // silent frames in them
        // When each gap began, on the steady clock: when the recording started, plus its frames
        // before the gap at the sink's rate.
        std::chrono::steady_clock::time_point started{};
        std::vector<std::chrono::steady_clock::time_point> gapStarts;
    };

    GapWatch()
        : thread_([this](std::stop_token stop) { Record(stop); })
    {
    }

    Count Counted()
    {
        const std::lock_guard lock(mutex_);
        return count_;
    }

private:
    void Record(std::stop_token stop)
    {
        QProcess parec;
        parec.setProcessEnvironment(e2e::Environment());
        parec.start(QStringLiteral("parec"), {"--device=vortelle_sink.monitor", "--format=float32le",
                                              "--rate=44100", "--channels=2", "--latency-msec=200"});
        parec.waitForStarted();
        const auto started = std::chrono::steady_clock::now();
        {
            const std::lock_guard lock(mutex_);
            count_.started = started;
        }
        long recorded = 0; // frames since the recording began
        QByteArray pending;
        while (!stop.stop_requested() && parec.state() == QProcess::Running) {
            parec.waitForReadyRead(100);
            pending += parec.readAllStandardOutput();
            const auto frames = static_cast<std::size_t>(pending.size()) / (2 * sizeof(float));
            const std::vector<float> samples =
                SamplesFromBytes(pending.left(static_cast<qsizetype>(frames * 8)));
            pending.remove(0, static_cast<qsizetype>(frames * 8));
            const std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < frames; ++i, ++recorded) {
                const bool silent = samples[2 * i] == 0.0f && samples[2 * i + 1] == 0.0f;
                if (!heard_) {
                    heard_ = !silent;
                    if (!heard_)
                        continue;
                }
                ++count_.frames;
                if (silent) {
                    ++run_;
                    continue;
                }
                if (run_ >= e2e::kGapFrames) {
                    ++count_.gaps;
                    count_.gapFrames += run_;
                    count_.gapStarts.push_back(
                        started + std::chrono::microseconds((recorded - run_) * 1000000LL / 44100));
                }
                run_ = 0;
            }
        }
        parec.terminate();
        parec.waitForFinished();
    }

    std::mutex mutex_;
    Count count_;
    bool heard_ = false;
    long run_ = 0;
    std::jthread thread_; // last
};

// Counts how often the machine held a thread back: a thread of the highest real-time priority (or
// an ordinary one where that is not allowed) sleeps for 1 ms at a time and notes each time it woke
// more than kStallMs late.
class MachineStalls {
public:
    static constexpr int kStallMs = 5;

    MachineStalls()
        : thread_([this](std::stop_token stop) { Watch(stop); })
    {
    }

    struct Stall {
        std::chrono::steady_clock::time_point woke; // when the thread woke, late
        long lateUs;
    };

    long Count() const { return count_.load(); }
    double LongestMs() const { return longestUs_.load() / 1000.0; }
    std::vector<Stall> Stalls()
    {
        const std::lock_guard lock(mutex_);
        return stalls_;
    }

private:
    void Watch(std::stop_token stop)
    {
        sched_param priority{};
        priority.sched_priority = sched_get_priority_max(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority); // where it is allowed
        auto last = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = std::chrono::steady_clock::now();
            const long lateUs =
                static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count())
                - 1000;
            last = now;
            if (lateUs > kStallMs * 1000L) {
                ++count_;
                const std::lock_guard lock(mutex_);
                stalls_.push_back({now, lateUs});
            }
            if (lateUs > longestUs_.load())
                longestUs_.store(lateUs);
        }
    }

    std::atomic<long> count_{0};
    std::atomic<long> longestUs_{0};
    std::mutex mutex_;
    std::vector<Stall> stalls_;
    std::jthread thread_;
};

// The underruns of the program's stream ("Music") that PulseAudio has logged (it runs with debug
// logging for the end-to-end tests: tests/e2e/servers) from `from` bytes into its log on; none
// where the server is PipeWire, which logs no such line.
std::optional<long> ServerUnderruns(qint64 from)
{
    const QString dir = e2e::Environment().value(QStringLiteral("VORTELLE_E2E_DIR"));
    QFile log(dir + QStringLiteral("/pulseaudio.log"));
    QFile server(dir + QStringLiteral("/sound-server"));
    if (server.open(QIODevice::ReadOnly) && server.readAll().trimmed() != "pulseaudio")
        return std::nullopt;
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from))
        return std::nullopt;
    return static_cast<long>(log.readAll().count("underrun of 'Music'"));
}

qint64 ServerLogSize()
{
    return QFile(e2e::Environment().value(QStringLiteral("VORTELLE_E2E_DIR"))
                 + QStringLiteral("/pulseaudio.log"))
        .size();
}

TEST(EndToEndSoak, PlaysForLongWhileBothSpritesAreDraggedAndTurned)
{
    const char* configured = std::getenv("VORTELLE_SOAK_SECONDS");
    const int seconds = configured ? std::atoi(configured) : 60;
    ASSERT_GE(seconds, 20);
    const int warmUp = 10;

    QTemporaryDir dir;
    const QString statsFile = dir.filePath("audio-stats.txt");
    // The program's own latency, which grows where the sound runs dry, unless the environment
    // sets one (the latency benchmark compares both).
    QStringList unset;
    for (const char* name : {"PULSE_LATENCY_MSEC", "VORTELLE_DEVICE_PERIOD"}) {
        if (!qEnvironmentVariableIsSet(name))
            unset << QString::fromLatin1(name);
    }
    e2e::Vortelle vortelle({"--audio-stats", statsFile}, unset);
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    ASSERT_TRUE(e2e::WaitForSound());
    const qint64 pid = vortelle.Process().processId();
    const bool binaural = std::getenv("VORTELLE_SOAK_BINAURAL") != nullptr;
    if (binaural) {
        // The pointer on the field, away from the sprites: the key goes to the window under it.
        const QPoint field = e2e::kClientOnScreen + QPoint(350, 40);
        e2e::Xdotool({"mousemove", QString::number(field.x()), QString::number(field.y()), "key", "b"});
        QElapsedTimer waited;
        waited.start();
        while (!e2e::Xdotool({"getwindowname", vortelle.Window()}).contains("(binaural)")) {
            ASSERT_LT(waited.elapsed(), 5000) << "the title does not say that the binaural mix is heard";
            QThread::msleep(50);
        }
    }
    // The map colours the field, where the sprites are looked for: they are found once, before,
    // and each gesture brings them back to where they were.
    std::optional<Sprites> placesBeforeTheMap;
    if (std::getenv("VORTELLE_SOAK_FIELDMAP") != nullptr) {
        placesBeforeTheMap = FindSprites(e2e::Screenshot());
        ASSERT_TRUE(placesBeforeTheMap) << "the sprites are not to be seen";
        const QPoint field = e2e::kClientOnScreen + QPoint(350, 40);
        const QRgb background = e2e::Screenshot().pixel(field);
        e2e::Xdotool({"mousemove", QString::number(field.x()), QString::number(field.y()), "key", "f"});
        QElapsedTimer waited;
        waited.start();
        while (e2e::Screenshot().pixel(field) == background) {
            ASSERT_LT(waited.elapsed(), 5000) << "the field map is not shown";
            QThread::msleep(50);
        }
    }
    const qint64 logFrom = ServerLogSize();
    GapWatch gaps;
    MachineStalls stalls;

    QElapsedTimer clock;
    clock.start();
    long baselineKb = -1;
    long largestKb = 0;
    int gestures = 0;
    int lostSight = 0;
    while (clock.elapsed() < seconds * 1000LL) {
        const std::optional<Sprites> sprites =
            placesBeforeTheMap ? placesBeforeTheMap : FindSprites(e2e::Screenshot());
        if (!sprites) {
            ++lostSight;
            ASSERT_LT(lostSight, 5) << "the sprites are no longer to be seen";
            continue;
        }
        Exercise(sprites->listener, {48, 0});
        Exercise(sprites->speakers, {-48, 0});
        gestures += 4;

        const long kb = ResidentKb(pid);
        ASSERT_GT(kb, 0) << "the program has ended";
        if (baselineKb < 0 && clock.elapsed() >= warmUp * 1000LL)
            baselineKb = kb;
        if (baselineKb >= 0)
            largestKb = std::max(largestKb, kb);
    }
    const long finalKb = ResidentKb(pid);
    const GapWatch::Count heard = gaps.Counted();
    const std::optional<long> serverUnderruns = ServerUnderruns(logFrom);

    // The program is still playing and has shown nothing but its window.
    EXPECT_TRUE(e2e::WaitForSound(2.0));
    const QString windows =
        e2e::Xdotool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "."});
    EXPECT_EQ(windows.trimmed().split('\n').size(), 1) << windows.toStdString();
    EXPECT_EQ(vortelle.Close(), 0);
    const QString errors = vortelle.StandardError();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();

    std::printf("%d gestures in %d s; resident memory %ld kB after %d s, largest %ld kB, last %ld kB\n",
                gestures, seconds, baselineKb, warmUp, largestKb, finalKb);
    EXPECT_GT(gestures, seconds / 2);
    if (kMeasuredBuild) {
        EXPECT_LT(largestKb - baselineKb, 4096) << "memory grew while the session went on";
    }

    const std::map<QString, double> stats = e2e::ReadAudioStats(statsFile);
    ASSERT_EQ(stats.count("longest_ms"), 1u);
    std::printf("audio: %.0f blocks of %.3f ms; longest %.3f ms of processor time, %.3f ms on the "
                "clock; %.0f over a quarter of the period; the decoding thread late for %.0f\n",
                stats.at("blocks"), stats.at("period_ms"), stats.at("longest_cpu_ms"), stats.at("longest_ms"),
                stats.at("blocks_over_quarter_period"), stats.at("decoder_underruns"));
    std::printf(
        "kept ahead: %.0f steps up (the server asked for %.0f ms at the end, a period of %.0f frames); "
        "%.0f callbacks came later than that would last\n",
        stats.at("latency_steps"), stats.at("server_latency_asked_ms"), stats.at("period_frames"),
        stats.at("late_callbacks"));
    std::printf("heard: %.1f s recorded from the sink at a period of %.0f frames, %ld gaps of silence "
                "(%.1f ms in all); underruns logged by the server: %s\n",
                static_cast<double>(heard.frames) / 44100.0, stats.at("period_frames"), heard.gaps,
                1000.0 * static_cast<double>(heard.gapFrames) / 44100.0,
                serverUnderruns ? std::to_string(*serverUnderruns).c_str() : "not reported");
    for (const auto gap : heard.gapStarts) {
        long nearestUs = 0;
        double agoMs = 0;
        for (const auto& stall : stalls.Stalls()) {
            const double ms = std::chrono::duration<double, std::milli>(gap - stall.woke).count();
            if (ms > -100 && ms < 300 && stall.lateUs > nearestUs) {
                nearestUs = stall.lateUs;
                agoMs = ms;
            }
        }
        std::printf("gap at %.3f s: the longest stall near it %.1f ms, %.1f ms before\n",
                    std::chrono::duration<double>(gap - heard.started).count(), nearestUs / 1000.0, agoMs);
    }
    std::printf("the machine stalled %ld times for more than %d ms (the longest %.1f ms)\n", stalls.Count(),
                MachineStalls::kStallMs, stalls.LongestMs());
    EXPECT_GT(heard.frames, 44100L * seconds / 2) << "the sink's monitor was not recorded";
    if (kMeasuredBuild) {
        const double recorded = static_cast<double>(heard.frames) / 44100.0;
        EXPECT_LE(static_cast<double>(heard.gaps), 5.0 * recorded) << "the sound breaks up";
        EXPECT_LE(static_cast<double>(heard.gapFrames), 0.05 * static_cast<double>(heard.frames))
            << "the sound breaks up";
    }
    // Where the program asks the server how much to keep ahead, it notices each time the sound ran
    // dry and keeps more (audio/device/latencyladder.h). Once it has, and until it reaches its top
    // step, nothing more may be lost: every gap comes before the last step, or within the time a
    // step takes to settle. Two seconds after the recording starts or after the last step, the
    // sound may not break up again.
    if (stats.at("latency_grows") > 0) {
        auto settled = heard.started + 2s;
        if (stats.at("latency_last_step_ms") > 0) {
            const std::chrono::duration<double, std::milli> lastStep(stats.at("latency_last_step_ms"));
            settled = std::max(settled,
                               std::chrono::steady_clock::time_point(
                                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(lastStep))
                                   + 2s);
        }
        // The program looks at its device every kOutputWatchInterval: gaps within that time of the
        // first of them are one time the sound broke up, which it could not have answered between
        // them (seen: two gaps 83 ms apart, with three underruns in the server's log).
        long settledGaps = 0;
        long unnoticed = 0;
        std::optional<std::chrono::steady_clock::time_point> breakUp;
        for (const auto at : heard.gapStarts) {
            if (at < settled)
                continue;
            ++settledGaps;
            if (!breakUp || at - *breakUp > kOutputWatchInterval) {
                ++unnoticed;
                breakUp = at;
            }
        }
        std::printf("gaps once the latency had settled: %ld, in %ld times the sound broke up\n", settledGaps,
                    unnoticed);
        // The program cannot see the server's buffer, only when it is asked for sound; it
        // judges by what it asked for, and a server that keeps less than that can run dry
        // unnoticed now and then. PulseAudio states that it keeps 17 ms of 36 asked, so a wait
        // between the two runs it dry unseen (seen: one such break-up in a minute's binaural soak
        // on one machine, two, 40 s apart, on another). One that misses them as a rule shows at
        // once: a busy machine makes dozens a minute.
        if (stats.at("latency_steps") < kMaxLatencySteps) {
            const double minutes = static_cast<double>(heard.frames) / 44100.0 / 60.0;
            EXPECT_LE(static_cast<double>(unnoticed), std::max(2.0, 2.0 * minutes))
                << "the sound broke up and the program kept no more ahead";
        }
    }
    EXPECT_EQ(stats.at("decoder_underruns"), 0.0) << "the decoding thread was late";
    EXPECT_GT(stats.at("blocks"), seconds * 44100.0 / stats.at("period_frames") / 2);
    // The callback's own work: a block takes a few hundredths of a millisecond, and under a
    // quarter of its period every time but for an odd one in a thousand. The longest block is
    // printed, not judged: on this kind of shared virtual machine the host now and then holds a
    // processor for milliseconds, which the guest counts to whatever thread was running, on the
    // clock and in its processor time alike (seen here without a page fault or a context switch in
    // the block; once 4.35 ms for a binaural block that takes 15 us, and once 651 us of processor
    // time within 44 us on the clock; and 3 such blocks of 21,223 in a minute when the machine
    // stalled 34 times). The longer a block's own work, the likelier such a stall lands in it.
    // Work of the callback's own that grew would show in most blocks, and fails here.
    if (kMeasuredBuild) {
        const double allowed = std::max(1.0, std::floor(stats.at("blocks") / 1000.0));
        EXPECT_LE(stats.at("blocks_over_quarter_period"), allowed);
    }

    // The blocks of the binaural mix: all but those before the key, or none.
    ASSERT_EQ(stats.count("binaural_blocks"), 1u);
    std::printf("binaural mix: %.0f blocks; longest %.3f ms of processor time, %.3f ms on the clock; a "
                "quarter of the period is %.3f ms\n",
                stats.at("binaural_blocks"), stats.at("longest_binaural_cpu_ms"),
                stats.at("longest_binaural_ms"), stats.at("period_ms") / 4);
    if (!binaural) {
        EXPECT_EQ(stats.at("binaural_blocks"), 0.0);
        return;
    }
    EXPECT_GT(stats.at("binaural_blocks"), 0.9 * stats.at("blocks"));
}

} // namespace

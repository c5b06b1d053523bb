// The blind A/B/X test: its hidden X, its score and the probability of that score by guessing, the
// line the window shows, and the log of its trials.

#include "app/abxlog.h"
#include "app/abxtest.h"
#include "files/filewriter.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 2026-12-16 09:30:05 UTC.
const auto kAnswerTime = std::chrono::system_clock::from_time_t(1797413405);

// Works out X's side from the law it plays, which is possible because the two laws differ, and
// compares it with the trial that Answer returns. The fixed seed makes each run draw the same
// sides, so the bounds on chance below cannot fail now and then.
TEST(AbxTest, EachTrialHidesAOrBAndPlaysWhatItHides)
{
    AbxTest test(Law::ConstantPower, Law::Linear, 7);
    std::vector<AbxSide> hidden;
    for (int trial = 1; trial <= 2000; ++trial) {
        ASSERT_EQ(test.TrialNumber(), trial);
        EXPECT_EQ(test.Listen(AbxSample::A), Law::ConstantPower);
        EXPECT_EQ(test.Listen(AbxSample::B), Law::Linear);
        EXPECT_EQ(test.Listen(AbxSample::A), Law::ConstantPower);
        const Law x = test.Listen(AbxSample::X);
        // Every other answer from what X played, so the score counts right and wrong ones.
        const AbxSide heard = x == Law::ConstantPower ? AbxSide::A : AbxSide::B;
        const AbxSide answer = trial % 2 == 0 ? heard : (heard == AbxSide::A ? AbxSide::B : AbxSide::A);
        const AbxTrial& answered = test.Answer(answer, kAnswerTime);
        EXPECT_EQ(answered.number, trial);
        EXPECT_EQ(answered.x, heard);
        EXPECT_EQ(answered.answer, answer);
        EXPECT_EQ(answered.Correct(), trial % 2 == 0);
        EXPECT_EQ(answered.listenedA, 2);
        EXPECT_EQ(answered.listenedB, 1);
        EXPECT_EQ(answered.listenedX, 1);
        EXPECT_EQ(answered.answered, kAnswerTime);
        hidden.push_back(answered.x);
    }
    EXPECT_EQ(test.Answered(), 2000);
    // 1000 whatever sides were drawn: the even trials of the 2000 are the ones answered right.
    EXPECT_EQ(test.Correct(), 1000);
    ASSERT_EQ(test.Trials().size(), 2000u);

    // Both sides, at even odds: 1000 expected, 4.5 standard deviations either side.
    const auto hiddenA = std::count(hidden.begin(), hidden.end(), AbxSide::A);
    EXPECT_GT(hiddenA, 900);
    EXPECT_LT(hiddenA, 1100);
    // Not in a pattern: the side changes from one trial to the next about half the time.
    int changes = 0;
    // 2000 trials give 1999 neighbouring pairs, about 1000 of them changes. Strict A, B, A, B
    // would pass the count of A above with exactly 1000 and fail here with 1999.
    for (std::size_t i = 1; i < hidden.size(); ++i)
        changes += hidden[i] != hidden[i - 1] ? 1 : 0;
    EXPECT_GT(changes, 900);
    EXPECT_LT(changes, 1100);

    // The same seed hides the same sides; another, others.
    AbxTest again(Law::ConstantPower, Law::Linear, 7);
    AbxTest other(Law::ConstantPower, Law::Linear, 8);
    int differ = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        // These answers are A each time and come without a listen, unlike the first run's, so the
        // match also shows that neither listening nor answering shifts the draws.
        EXPECT_EQ(again.Answer(AbxSide::A).x, hidden[i]);
        differ += other.Answer(AbxSide::A).x != hidden[i] ? 1 : 0;
    }
    EXPECT_GT(differ, 0);

    // Unseeded tests draw too.
    AbxTest unseeded(Law::Exact, Law::Binaural);
    EXPECT_NO_THROW(unseeded.Answer(AbxSide::B));
}

TEST(AbxTest, ListensAreCountedPerTrialAndALawIsNotComparedWithItself)
{
    AbxTest test(Law::Exact, Law::Compromise, 1);
    const AbxTrial& first = test.Answer(AbxSide::A); // answered without listening
    EXPECT_EQ(first.listenedA + first.listenedB + first.listenedX, 0);
    for (int i = 0; i < 5; ++i)
        test.Listen(AbxSample::X);
    test.Listen(AbxSample::B);
    const AbxTrial second = test.Answer(AbxSide::B);
    EXPECT_EQ(second.listenedA, 0);
    EXPECT_EQ(second.listenedB, 1);
    EXPECT_EQ(second.listenedX, 5);
    // The five listens to X belonged to trial 2; trial 3 starts from zero.
    EXPECT_EQ(test.Answer(AbxSide::B).listenedX, 0);

    EXPECT_THROW(AbxTest(Law::Linear, Law::Linear, 1), std::invalid_argument);
}

// The sum of C(n, k) / 2^n for k >= c, from Pascal's triangle, each row halved: sums and halvings
// of positive numbers, nothing to overflow.
std::vector<long double> TailsByTriangle(int n)
{
    std::vector<long double> row{1.0L};
    for (int m = 1; m <= n; ++m) {
        std::vector<long double> next(m + 1, 0.0L);
        // Each entry is half the sum of the two above it, with a missing neighbour at either end
        // taken as 0: {0.5, 0.5} gives {0.25, 0.5, 0.25}.
        for (int k = 0; k <= m; ++k)
            next[k] = ((k > 0 ? row[k - 1] : 0.0L) + (k < m ? row[k] : 0.0L)) / 2;
        row = next;
    }
    // One entry past n stays 0, so a caller may ask for n + 1 right answers; for n = 2 the tails
    // are 1, 0.75, 0.25 and 0.
    std::vector<long double> tails(n + 2, 0.0L);
    // From the top down, so a tiny tail near n is summed from terms of its own size, not got by
    // subtracting from 1.
    for (int k = n; k >= 0; --k)
        tails[k] = tails[k + 1] + row[k];
    return tails;
}

TEST(AbxScore, GuessingProbabilityIsTheBinomialTail)
{
    struct Case {
        int trials;
        int correct;
        double probability;
    };
    // The fractions are counts of outcomes over 2^trials: 5 or more of 10 is 252 + 210 + 120 + 45
    // + 10 + 1 = 638 of 1024. A score of zero or below is certain, and one above the number of
    // trials impossible.
    const Case cases[] = {
        {0, 0, 1.0},
        {1, 0, 1.0},
        {1, 1, 0.5},
        {4, 4, 1.0 / 16},
        {10, 5, 638.0 / 1024},
        {10, 3, 968.0 / 1024},    // 1 - (1 + 10 + 45) / 1024
        {16, 12, 2517.0 / 65536}, // 0.0384
        {20, 15, 21700.0 / 1048576},
        {16, 0, 1.0},
        {16, -3, 1.0},
        {16, 17, 0.0},
        {1000, 1000, std::ldexp(1.0, -1000)},
        {1000, 0, 1.0},
        {5000, 5000, 0.0}, // 2^-5000: no double that small
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.correct << " of " << c.trials);
        EXPECT_EQ(AbxGuessingProbability(c.trials, c.correct), c.probability);
    }

    for (const int n : {61, 300, 640}) {
        const std::vector<long double> tails = TailsByTriangle(n);
        for (int c = 0; c <= n + 1; ++c) {
            SCOPED_TRACE(testing::Message() << c << " of " << n);
            const double expected = static_cast<double>(tails[c]);
            // The margin scales with the value, since a fixed one would accept nearly anything for
            // tails as small as 2^-640. At c = n + 1 the expected value is 0, so the result must
            // be exactly 0.
            EXPECT_NEAR(AbxGuessingProbability(n, c), expected, expected * 1e-13);
        }
    }
}

TEST(AbxScore, StatusTextSaysTheTrialTheScoreAndThePerCent)
{
    struct Case {
        int trialNumber;
        int answered;
        int correct;
        const char* decimalPoint;
        const char* text;
    };
    // Two significant digits below 100, with a half rounded up: 1/16 is 6.25 %, shown as 6.3. 12
    // of 16 is 3.84 %, shown as 3.8, and 17 of 17 is 0.00076 %, too small to be spelt out.
    const Case cases[] = {
        {1, 0, 0, ".", "Trial 1: is X A or B?"},
        {5, 4, 4, ".", "Trial 5: 4 of 4 right; by guessing as well or better: 6.3 %"},
        {5, 4, 4, ",", "Trial 5: 4 of 4 right; by guessing as well or better: 6,3 %"},
        {5, 4, 4, "", "Trial 5: 4 of 4 right; by guessing as well or better: 6.3 %"},
        {17, 16, 12, ".", "Trial 17: 12 of 16 right; by guessing as well or better: 3.8 %"},
        {11, 10, 5, ".", "Trial 11: 5 of 10 right; by guessing as well or better: 62 %"},
        {2, 1, 0, ".", "Trial 2: 0 of 1 right; by guessing as well or better: 100 %"},
        {11, 10, 10, ".", "Trial 11: 10 of 10 right; by guessing as well or better: 0.098 %"},
        {15, 14, 14, ".", "Trial 15: 14 of 14 right; by guessing as well or better: 0.0061 %"},
        {18, 17, 17, ".", "Trial 18: 17 of 17 right; by guessing as well or better: under 0.001 %"},
        {21, 20, 20, ",", "Trial 21: 20 of 20 right; by guessing as well or better: under 0,001 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AbxStatusText(c.trialNumber, c.answered, c.correct,
                                AbxGuessingProbability(c.answered, c.correct),
                                QString::fromLatin1(c.decimalPoint)),
                  QString::fromLatin1(c.text));
    }

    AbxTest test(Law::Binaural, Law::Linear, 3);
    test.Answer(AbxSide::A);
    // Whether seed 3 hid A is not assumed: the expected line takes the score from the test itself.
    // One answer given means trial 2 is open.
    EXPECT_EQ(test.StatusText(), AbxStatusText(2, 1, test.Correct(), test.GuessingProbability(), "."));
}

// A trial answered at kAnswerTime.
AbxTrial Trial(int number, AbxSide x, AbxSide answer, int a, int b, int listenedX)
{
    AbxTrial trial;
    trial.number = number;
    trial.x = x;
    trial.answer = answer;
    trial.listenedA = a;
    trial.listenedB = b;
    trial.listenedX = listenedX;
    trial.answered = kAnswerTime;
    return trial;
}

QByteArray Contents(const QString& path)
{
    // A text that no log holds stands for a failed open, so a missing file cannot pass for an
    // empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

const QByteArray kHeader(kAbxLogHeader);
// The last four cells are the outcome and the listens to A, B and X: here right (1), then 2, 0 and
// 3. In kRow2 X is B and the answer A, so its outcome is 0.
const QByteArray kRow1("2026-12-16T09:30:05Z,1,constant-power,binaural,A,A,1,2,0,3\n");
const QByteArray kRow2("2026-12-16T09:30:05Z,2,constant-power,binaural,B,A,0,0,1,1\n");

void AppendTwoTrials(const QString& path)
{
    // Destroyed on return, so each call is a separate session on the same file.
    AbxLog log(path);
    log.Append(Law::ConstantPower, Law::Binaural, Trial(1, AbxSide::A, AbxSide::A, 2, 0, 3));
    log.Append(Law::ConstantPower, Law::Binaural, Trial(2, AbxSide::B, AbxSide::A, 0, 1, 1));
}

TEST(AbxLog, RowsFollowTheHeaderAndNothingIsTruncated)
{
    QTemporaryDir folder;
    struct Case {
        const char* what;
        const char* before; // nullptr: no file
        QByteArray after;
    };
    // Must outlive `cases`, which keeps a bare pointer to its bytes.
    const QByteArray earlier = kHeader + "2026-01-01T00:00:00Z,1,exact,linear-6db,B,B,1,1,1,1\n";
    // The first case gets log1.csv, which the checks after the loop rely on. In the log cut short,
    // the row broken off at 2026 has no newline; one is added before the new row, and the fragment
    // stays as a line of its own.
    const Case cases[] = {
        {"a new file", nullptr, kHeader + kRow1 + kRow2},
        {"an empty file", "", kHeader + kRow1 + kRow2},
        {"a log", earlier.constData(), earlier + kRow1 + kRow2},
        {"a log cut short in a row",
         "time,trial,law_a,law_b,x,answer,correct,listened_a,listened_b,listened_x\n2026",
         kHeader + "2026\n" + kRow1 + kRow2},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath(QStringLiteral("log%1.csv").arg(++number));
        if (c.before)
            WriteFile(path, c.before);
        AppendTwoTrials(path);
        EXPECT_EQ(Contents(path), c.after);
    }

    // A new log's permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.filePath("log1.csv")).constData(), &status), 0);
    // The mask decides what is left of 0644: 022 leaves 0644, 077 leaves 0600.
    EXPECT_EQ(status.st_mode & 0777, 0644 & ~mask);

    // A second session appends its trials to the first's.
    AppendTwoTrials(folder.filePath("log1.csv"));
    EXPECT_EQ(Contents(folder.filePath("log1.csv")), kHeader + kRow1 + kRow2 + kRow1 + kRow2);
}

TEST(AbxLog, RefusalsNameTheFileAndWhy)
{
    QTemporaryDir folder;
    WriteFile(folder.filePath("music.s3m"), "SCRM not a log\n");
    const QString fifo = folder.filePath("pipe");
    // Nothing opens the reading end. A plain open for writing would wait for a reader and hang the
    // test; the log must report it instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString locked = folder.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0555);

    struct Case {
        QString path;
        QString why;
    };
    std::vector<Case> cases = {
        {folder.filePath("missing/log.csv"), "No such file or directory"},
        {folder.filePath("music.s3m/log.csv"), "Not a directory"},
        {folder.path(), "it is a folder"},
        {"", "the name is empty"},
        {fifo, "it is a pipe that no program reads"},
        {folder.filePath("music.s3m"),
         "it is not an A/B/X log (its first line is not "
         "\"time,trial,law_a,law_b,x,answer,correct,listened_a,listened_b,listened_x\")"},
    };
    if (::geteuid() != 0) // root writes in any folder
        cases.push_back({locked + "/log.csv", "Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            AbxLog log(c.path);
            ADD_FAILURE() << "opened";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(QString::fromLocal8Bit(error.what()), "Cannot write \"" + c.path + "\": " + c.why);
        }
    }
    // A file refused as no log keeps its bytes: nothing may be appended or truncated before the
    // check of its first line.
    EXPECT_EQ(Contents(folder.filePath("music.s3m")), "SCRM not a log\n");
}

TEST(AbxLog, APipeOrADeviceIsWrittenIntoWithTheHeaderFirst)
{
    QTemporaryDir folder;
    const QString fifo = folder.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // Opened before the log, which needs a reader to be there. O_NONBLOCK lets this open return
    // with no writer yet, and keeps the read below from waiting if nothing arrived.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        AbxLog log(fifo);
        log.Append(Law::ConstantPower, Law::Binaural, Trial(1, AbxSide::A, AbxSide::A, 2, 0, 3));
        log.Append(Law::ConstantPower, Law::Binaural, Trial(2, AbxSide::B, AbxSide::A, 0, 1, 1));
        char read[1024] = {};
        // The log is still open, so the rows must have reached the pipe as they were appended. The
        // header and two rows are well under 1024 bytes, so one read can take them all.
        const ssize_t got = ::read(reader, read, sizeof read);
        EXPECT_EQ(QByteArray(read, static_cast<int>(std::max<ssize_t>(got, 0))), kHeader + kRow1 + kRow2);

        // The reader gone, a row is an error, not the end of the program.
        ::close(reader);
        try {
            // Writing to a pipe without a reader raises SIGPIPE, which by default ends the
            // process; the failure has to arrive as a FileWriteError instead.
            log.Append(Law::ConstantPower, Law::Binaural, Trial(3, AbxSide::A, AbxSide::A, 0, 0, 0));
            ADD_FAILURE() << "written";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(QString::fromLocal8Bit(error.what()), "Cannot write \"" + fifo + "\": Broken pipe");
        }
    }

    AbxLog null(QStringLiteral("/dev/null"));
    EXPECT_NO_THROW(null.Append(Law::Exact, Law::Linear, Trial(1, AbxSide::B, AbxSide::A, 0, 0, 0)));
}

TEST(AbxLog, RowsGiveTheLawsByTheirNames)
{
    AbxTrial trial = Trial(12, AbxSide::B, AbxSide::B, 10, 11, 120);
    // The log's names are not the enumerators' (Compromise is compromise-4.5db), and the counts
    // are written without padding, at two digits or three.
    EXPECT_EQ(AbxLogRow(Law::Compromise, Law::Exact, trial),
              "2026-12-16T09:30:05Z,12,compromise-4.5db,exact,B,B,1,10,11,120\n");
}

} // namespace

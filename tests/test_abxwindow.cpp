// The A/B/X test's window: each listen plays the law it stands for, X hidden; answers scored and
// logged; the window never names the hidden law; ending or closing gives the mix back.

#include "app/abxlog.h"
#include "app/abxwindow.h"
#include "support/qtprinters.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Heard {
    std::vector<Law> laws;
    int ended = 0;
    bool binauralMissing = false;
};

std::unique_ptr<AbxWindow> MakeWindow(Heard& heard, AbxLog* log = nullptr)
{
    return std::make_unique<AbxWindow>(
        [&heard](Law law) {
            heard.laws.push_back(law);
            return !(heard.binauralMissing && law == Law::Binaural);
        },
        [&heard] { ++heard.ended; }, log, nullptr);
}

// Everything the window's labels say.
QString LabelsText(const QWidget& window)
{
    QString text;
    for (const QLabel* label : window.findChildren<QLabel*>())
        text += label->text() + QLatin1Char('\n');
    return text;
}

TEST(AbxWindow, PlaysWhatEachKeyStandsForAndScoresTheAnswers)
{
    QTemporaryDir dir;
    AbxLog log(dir.filePath(QStringLiteral("abx.csv")));
    Heard heard;
    auto window = MakeWindow(heard, &log);
    window->Open(Law::Exact, Law::Linear);
    ASSERT_TRUE(window->Start(7));
    ASSERT_EQ(heard.laws.size(), 1u) << "a trial starts with X";

    int right = 0;
    for (int trial = 1; trial <= 6; ++trial) {
        SCOPED_TRACE(trial);
        ASSERT_TRUE(window->HandleKey(Qt::Key_A, Qt::NoModifier));
        EXPECT_EQ(heard.laws.back(), Law::Exact);
        ASSERT_TRUE(window->HandleKey(Qt::Key_B, Qt::NoModifier));
        EXPECT_EQ(heard.laws.back(), Law::Linear);
        ASSERT_TRUE(window->HandleKey(Qt::Key_X, Qt::NoModifier));
        const Law x = heard.laws.back();
        ASSERT_TRUE(x == Law::Exact || x == Law::Linear);
        // Whatever plays, the window names no law but in the choice of A and B.
        EXPECT_FALSE(LabelsText(*window).contains(QLatin1String(LawName(Law::Linear))));
        EXPECT_FALSE(LabelsText(*window).contains(QLatin1String(LawName(Law::Exact))));
        // Right in the odd trials, wrong in the even ones.
        const bool answerRight = trial % 2 == 1;
        const bool xIsA = x == Law::Exact;
        ASSERT_TRUE(window->HandleKey(xIsA == answerRight ? Qt::Key_1 : Qt::Key_2, Qt::NoModifier));
        right += answerRight ? 1 : 0;
        ASSERT_EQ(window->Test()->Answered(), trial);
        EXPECT_EQ(window->Test()->Correct(), right);
        EXPECT_EQ(window->Status(), window->Test()->StatusText());
    }
    EXPECT_TRUE(window->Status().startsWith(QStringLiteral("Trial 7: 3 of 6 right")));

    QFile file(dir.filePath(QStringLiteral("abx.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 7);
    for (int trial = 1; trial <= 6; ++trial) {
        const QList<QByteArray> cells = lines[trial].split(',');
        ASSERT_EQ(cells.size(), 10);
        EXPECT_EQ(cells[1].toInt(), trial);
        EXPECT_EQ(cells[6], trial % 2 == 1 ? "1" : "0");
        EXPECT_EQ(cells[7], "1") << "A played once";
        EXPECT_EQ(cells[9], "2") << "X played at the trial's start and once more";
    }

    EXPECT_EQ(heard.ended, 0);
    window->close();
    EXPECT_EQ(heard.ended, 1) << "closing the window ends the test";
    EXPECT_FALSE(window->Running());
    EXPECT_TRUE(window->Status().contains(QStringLiteral("3 of 6 right")));
    EXPECT_FALSE(window->HandleKey(Qt::Key_A, Qt::NoModifier)) << "no test runs to take the key";
}

TEST(AbxWindow, RefusesOneLawTwiceAndKeysWithModifiers)
{
    Heard heard;
    auto window = MakeWindow(heard);
    window->Open(Law::Compromise, Law::Compromise);
    EXPECT_FALSE(window->Start(1));
    EXPECT_FALSE(window->Running());
    EXPECT_TRUE(heard.laws.empty());
    EXPECT_TRUE(window->Status().contains(QStringLiteral("two different laws")));

    window->findChild<QComboBox*>(QStringLiteral("lawB"))->setCurrentIndex(0);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("start")), Qt::LeftButton);
    ASSERT_TRUE(window->Running());
    EXPECT_FALSE(window->HandleKey(Qt::Key_A, Qt::ControlModifier));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("playA")), Qt::LeftButton);
    EXPECT_EQ(heard.laws.back(), Law::Compromise);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("end")), Qt::LeftButton);
    EXPECT_EQ(heard.ended, 1);
    EXPECT_FALSE(window->Running());
}

// A mix that cannot be heard (the binaural mix without its data) ends the test at once, saying so:
// its trials would compare the other mix with itself.
TEST(AbxWindow, EndsWhenAMixCannotBeHeard)
{
    Heard heard;
    heard.binauralMissing = true;
    auto window = MakeWindow(heard);
    window->Open(Law::Exact, Law::Binaural);
    ASSERT_TRUE(window->Start(3));
    if (window->Running()) // X was the exact mix: B is the binaural one
        window->Listen(AbxSample::B);
    EXPECT_FALSE(window->Running());
    EXPECT_EQ(heard.ended, 1);
    EXPECT_TRUE(window->Status().contains(QStringLiteral("binaural cannot be heard here")))
        << window->Status().toStdString();
}

} // namespace

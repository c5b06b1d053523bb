// The sound server goes away under the playing program and comes back: the window keeps working,
// and the music returns within two seconds, still mixed from the scene. Then the default output
// changes, and the music follows it.

#include "app/tfrmvortelle.h"
#include "support/formcontrols.h"

#include "e2e.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Whether the real window shows `text` in the label, as the same label shows it here off screen.
bool Shows(QLabel* label, const QString& text)
{
    label->setText(text);
    const QImage expected = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return e2e::ShowsWithin(QRect(e2e::kClientOnScreen + label->pos(), label->size()), expected, 3000);
}

// Seconds from the start of a recording to its first sound; -1 for none.
double FirstSound(const std::vector<float>& samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f)
            return static_cast<double>(i / 2) / 44100.0;
    }
    return -1.0;
}

TEST(EndToEndDevice, TheMusicComesBackWhenTheSoundServerDoes)
{
    QLocale::setDefault(QLocale::c());
    TfrmVortelle offscreen; // to know what the labels look like

    e2e::Vortelle vortelle;
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    ASSERT_TRUE(e2e::WaitForSound());

    e2e::StopSoundServer();
    // Without sound the window goes on working: the listener moves to the right of the speakers.
    e2e::Drag(e2e::kListenerCentreOnScreen, {100, -100});
    EXPECT_TRUE(Shows(Label(offscreen, "lbRelative"), "90.00"));
    ASSERT_EQ(vortelle.Process().state(), QProcess::Running);

    // The server is back once it answers; from then on the music has two seconds to return.
    QElapsedTimer sinceStart;
    sinceStart.start();
    e2e::StartSoundServer();
    const double untilRecording = static_cast<double>(sinceStart.elapsed()) / 1000.0;
    const std::vector<float> back = e2e::Record(3.0);
    const double firstSound = FirstSound(back);
    ASSERT_GE(firstSound, 0.0) << "no sound after the sound server came back";
    std::printf("the music was heard again at most %.2f s after the sound server started\n",
                untilRecording + firstSound);
    EXPECT_LT(untilRecording + firstSound, 2.0);

    // Still mixed from the scene: with the speakers on the listener's left, the right is silent.
    const auto half = static_cast<std::ptrdiff_t>(back.size() / 4 * 2); // on a frame's start
    const std::vector<float> tail(back.begin() + half, back.end());
    const e2e::Balance balance = e2e::Levels(tail);
    EXPECT_GT(balance.leftDb, -50.0);
    EXPECT_LT(balance.rightDb, -90.0);

    // The system's default output changes: the music moves to the new one. The servers are
    // shared with the tests that follow, so the old default comes back at the end.
    const QString module =
        e2e::Pactl({"load-module", "module-null-sink", "sink_name=second_sink", "rate=44100", "channels=2"})
            .trimmed();
    e2e::Pactl({"set-default-sink", "second_sink"});
    EXPECT_TRUE(e2e::WaitForSound(2.0, "second_sink"));
    e2e::Pactl({"set-default-sink", "vortelle_sink"});
    e2e::Pactl({"unload-module", module});

    EXPECT_EQ(vortelle.Close(), 0);
}

} // namespace

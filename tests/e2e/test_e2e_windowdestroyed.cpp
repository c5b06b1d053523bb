// The real program on a real X server when another client destroys its window underneath it
// (xdotool windowclose, that is XDestroyWindow): it ends as it does on a close.

#include "e2e.h"

#include <gtest/gtest.h>

namespace {

TEST(EndToEndWindowDestroyed, EndsAsOnACloseWithExitCodeZero)
{
    e2e::Vortelle vortelle;
    const QString window = vortelle.WaitForWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(e2e::WaitForSound()) << "the music does not play";

    e2e::Xdotool({"windowclose", window});
    ASSERT_TRUE(vortelle.Process().waitForFinished(5000)) << "the program goes on without its window";
    EXPECT_EQ(vortelle.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vortelle.Process().exitCode(), 0);
    EXPECT_FALSE(e2e::WaitForSound(1.0)) << "the music goes on";
}

} // namespace

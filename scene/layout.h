#pragma once

#include <QColor>
#include <QRect>
#include <QSize>

// The sprites' places and the client area as the window's stored layout has them, for what works
// without a window (rendering to a file). The window itself takes them from its layout.
inline constexpr QSize kClientArea(411, 304);
inline constexpr QRect kStoredSpeakers(183, 125, 50, 50);
inline constexpr QRect kStoredListener(186, 228, 45, 45);

// The window's background grey, also the field on which the sprites are drawn.
inline constexpr QColor kBackgroundGrey(230, 230, 230);

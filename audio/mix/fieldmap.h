#pragma once

#include "audio/mix/mixgains.h"

#include <QPoint>
#include <QSize>

#include <vector>

// The field map: for every pixel of the field, the balance and the level that the listener would
// hear with its centre on that pixel, its angle and the speakers as they are. Each point is what
// DescribeMix gives for the scene that MeasureScene measures there, to the last bit.
struct FieldPoint {
    double balanceDb;
    double levelDb;
};

struct FieldMap {
    QSize size;
    std::vector<FieldPoint> points; // row by row, size.width() to a row

    const FieldPoint& At(int x, int y) const
    {
        return points[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width())
                      + static_cast<std::size_t>(x)];
    }
};

// Where the map is taken: the speakers' centre on the field and both orientations, as the scene
// holds them.
struct FieldScene {
    QPoint speakers;
    float srcRot = 0.0f;
    float camRot = 0.0f;
};

// The scene values with the listener's centre on `listener`: MeasureScene's distance and bearing.
SceneValues SceneWithListenerAt(const FieldScene& scene, QPoint listener);

// The map of a field of `size` pixels. The rows are shared among `threads` threads (0: as many as
// the processor runs at once), the calling thread one of them.
//
// Measuring every pixel as MeasureScene does would cost far more than a drag allows (its bearing
// is an extended-precision arc tangent). Each pixel's distance and bearing are worked out in
// double precision first, with a known bound on their error; where that value rounds to the same
// float as anything within the bound would, it is the float MeasureScene gives, and elsewhere (a
// handful of pixels, on a rounding boundary) MeasureScene itself gives it.
FieldMap MakeFieldMap(QSize size, const FieldScene& scene, unsigned threads = 0);

// The arc tangent of the fast way, atan2(a, b) for whole numbers, not both 0: for the test of its
// error bound, kFieldBearingError radians, over every pair of a field of up to 1024 by 1024 pixels.
double FieldAtan2(int a, int b);
inline constexpr double kFieldBearingError = 4.0e-15;

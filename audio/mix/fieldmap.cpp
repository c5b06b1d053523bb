#include "audio/mix/fieldmap.h"

#include "scene/measure.h"
#include "scene/normalizeangle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

constexpr double kPi = 3.141592653589793238462643383279502884;
constexpr double kHalfPi = kPi / 2.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

// The arc tangent is reduced to arguments within 1/128 of a point i/64, whose arc tangent comes
// from this table, worked out in extended precision and rounded once.
constexpr int kAtanSteps = 64;

const std::array<double, kAtanSteps + 1>& AtanTable()
{
    static const std::array<double, kAtanSteps + 1> table = [] {
        std::array<double, kAtanSteps + 1> t{};
        for (int i = 0; i <= kAtanSteps; ++i)
            t[static_cast<std::size_t>(i)] =
                static_cast<double>(std::atan(static_cast<long double>(i) / kAtanSteps));
        return t;
    }();
    return table;
}

// atan(num / den) for 0 <= num <= den, den > 0, whole numbers below 2^20.
double AtanOfRatio(double num, double den)
{
    const int i = static_cast<int>(std::lround(num / den * kAtanSteps));
    const double c = static_cast<double>(i) / kAtanSteps;
    // atan(q) = atan(c) + atan((q - c) / (1 + q c)); numerator and denominator are exact.
    const double t = (num - c * den) / (den + c * num);
    const double t2 = t * t;
    // |t| <= 1/128: the series to t^9 leaves less than 1e-24.
    const double series = t + t * t2 * (-1.0 / 3.0 + t2 * (1.0 / 5.0 + t2 * (-1.0 / 7.0 + t2 * (1.0 / 9.0))));
    return AtanTable()[static_cast<std::size_t>(i)] + series;
}

// The float that `value` rounds to, when everything within `margin` of it rounds to that float
// too: then the same quantity worked out more exactly, within `margin` of `value`, rounds to it.
// For finite values below 2^127, as distances and angles are.
bool RoundsSurely(double value, double margin, float& rounded)
{
    const float f = static_cast<float>(value);
    rounded = f;
    if (f == 0.0f)
        return std::fabs(value) == 0.0 && margin == 0.0;
    // The neighbours of a float other than 0 are its bits counted one down and one up, away from
    // 0 for the one further out.
    const auto bits = std::bit_cast<std::uint32_t>(f);
    const double inward = std::bit_cast<float>(bits - 1);
    const double outward = std::bit_cast<float>(bits + 1);
    // Sums of neighbouring floats, and their halves, are exact in double.
    const double inEdge = (inward + static_cast<double>(f)) / 2.0;
    const double outEdge = (static_cast<double>(f) + outward) / 2.0;
    return std::fabs(value - inEdge) > margin && std::fabs(outEdge - value) > margin
           && (value - inEdge) * (outEdge - value) > 0.0;
}

void MapRows(FieldMap& map, const FieldScene& scene, int firstRow, int endRow)
{
    const int width = map.size.width();
    const double camRot = scene.camRot;
    // The error of the bearing in degrees: the arc tangent's, and a few roundings of values up to
    // 180 + |camRot| in double; MeasureScene's own in extended precision is far below either.
    const double bearingMargin = 1.0e-12 + (std::fabs(camRot) + 360.0) * 0x1p-50;
    for (int y = firstRow; y < endRow; ++y) {
        for (int x = 0; x < width; ++x) {
            const int a = x - scene.speakers.x(); // the listener less the speakers, as MeasureScene
            const int b = y - scene.speakers.y();
            SceneValues values{scene.camRot, scene.srcRot, 0.0f, 0.0f};
            bool sure = a != 0 || b != 0;
            if (sure) {
                // A square root and a division, each rounded once, in double: within 2^-51 of
                // the distance.
                const double distance = std::sqrt(static_cast<double>(a * a + b * b)) / 20.0;
                float relative = 0.0f;
                sure =
                    RoundsSurely(distance, distance * 0x1p-48, values.distance)
                    && RoundsSurely(FieldAtan2(a, b) * kDegreesPerRadian - camRot, bearingMargin, relative);
                values.relAngle = NormalizeAngle(relative);
            }
            if (!sure)
                values = SceneWithListenerAt(scene, QPoint(x, y));
            const SceneMixFigures figures = DescribeMix(values);
            map.points[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                       + static_cast<std::size_t>(x)] = FieldPoint{figures.balanceDb, figures.levelDb};
        }
    }
}

} // namespace

double FieldAtan2(int a, int b)
{
    const double absA = std::abs(a);
    const double absB = std::abs(b);
    // The angle of (|b|, |a|) from the first axis, in [0, pi/2].
    const double phi = absA <= absB ? AtanOfRatio(absA, absB) : kHalfPi - AtanOfRatio(absB, absA);
    // atan2(a, b): the sign of a; b below 0 turns it past pi/2 (a = 0 with b < 0 is +pi).
    return std::copysign(b >= 0 ? phi : kPi - phi, static_cast<double>(a));
}

SceneValues SceneWithListenerAt(const FieldScene& scene, QPoint listener)
{
    const Measurement measured = MeasureScene(scene.speakers, listener, scene.camRot);
    return SceneValues{scene.camRot, scene.srcRot, measured.Distance, measured.RelAngle};
}

FieldMap MakeFieldMap(QSize size, const FieldScene& scene, unsigned threads)
{
    FieldMap map;
    map.size = size.expandedTo(QSize(0, 0));
    map.points.resize(static_cast<std::size_t>(map.size.width())
                      * static_cast<std::size_t>(map.size.height()));
    AtanTable(); // made once, before the threads share it

    const int rows = map.size.height();
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max(rows, 1)));
    std::vector<std::thread> helpers;
    const auto rowOf = [&](unsigned part) {
        return static_cast<int>(static_cast<long long>(rows) * part / threads);
    };
    for (unsigned part = 1; part < threads; ++part)
        helpers.emplace_back([&, part] { MapRows(map, scene, rowOf(part), rowOf(part + 1)); });
    MapRows(map, scene, 0, rowOf(1));
    for (std::thread& helper : helpers)
        helper.join();
    return map;
}

#include "audio/mix/fieldmap.h"

#include "audio/mix/spatialdsp_block.h"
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

FieldMapper::FieldMapper(QSize field, unsigned threads)
    : field_(field.expandedTo(QSize(1, 1)))
    , threads_(threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : threads)
    , offsetSize_(2 * field_.width() - 1, 2 * field_.height() - 1)
    , rows_(static_cast<std::size_t>(offsetSize_.height()))
{
    map_.size = field_;
    map_.points.resize(static_cast<std::size_t>(field_.width()) * static_cast<std::size_t>(field_.height()));
    AtanTable(); // made once, before the threads share it
}

FieldMapper::~FieldMapper() = default;

const FieldMap& FieldMapper::Map(const FieldScene& scene, const RowDone& rowDone)
{
    if (offsets_.empty()) {
        const std::size_t count =
            static_cast<std::size_t>(offsetSize_.width()) * static_cast<std::size_t>(offsetSize_.height());
        offsets_.resize(count);
        points_.resize(count);
    }
    if (!angles_ || angles_->first != scene.srcRot || angles_->second != scene.camRot) {
        // Every point kept was heard at other angles.
        for (OffsetRow& row : rows_)
            row.pointsFrom = row.pointsTo = 0;
        angles_ = std::make_pair(scene.srcRot, scene.camRot);
    }

    const int rows = field_.height();
    const unsigned threads = std::min<unsigned>(threads_, static_cast<unsigned>(rows));
    std::vector<std::thread> helpers;
    const auto rowOf = [&](unsigned part) {
        return static_cast<int>(static_cast<long long>(rows) * part / threads);
    };
    for (unsigned part = 1; part < threads; ++part)
        helpers.emplace_back([&, part] { MapRows(scene, rowOf(part), rowOf(part + 1), rowDone); });
    MapRows(scene, 0, rowOf(1), rowDone);
    for (std::thread& helper : helpers)
        helper.join();
    return map_;
}

// Each map row reads one row of offsets, a different one for each: the threads share nothing but
// the scene, which they only read.
void FieldMapper::MapRows(const FieldScene& scene, int firstRow, int endRow, const RowDone& rowDone)
{
    const int width = field_.width();
    // The offset (listener less speakers) of the map's first column, as an index.
    const int firstColumn = (width - 1) - scene.speakers.x();
    for (int y = firstRow; y < endRow; ++y) {
        const int offsetRow = y - scene.speakers.y() + (field_.height() - 1);
        if (firstColumn < 0 || firstColumn + width > offsetSize_.width() || offsetRow < 0
            || offsetRow >= offsetSize_.height()) {
            // Speakers off the field: measured as they are, and kept nowhere.
            for (int x = 0; x < width; ++x) {
                const SceneMixFigures figures = DescribeMix(SceneWithListenerAt(scene, QPoint(x, y)));
                map_.points[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                            + static_cast<std::size_t>(x)] = FieldPoint{figures.balanceDb, figures.levelDb};
            }
        } else {
            EnsurePoints(scene, offsetRow, firstColumn, firstColumn + width);
            const std::size_t from =
                static_cast<std::size_t>(offsetRow) * static_cast<std::size_t>(offsetSize_.width())
                + static_cast<std::size_t>(firstColumn);
            std::copy_n(points_.begin() + static_cast<std::ptrdiff_t>(from), width,
                        map_.points.begin() + static_cast<std::ptrdiff_t>(y) * width);
        }
        if (rowDone)
            rowDone(map_, y);
    }
}

// The points of offset columns [from, to) of a row, for the scene's angles, kept as one run: what
// lies between the run kept and the columns asked for is worked out too.
void FieldMapper::EnsurePoints(const FieldScene& scene, int offsetRow, int from, int to)
{
    OffsetRow& row = rows_[static_cast<std::size_t>(offsetRow)];
    const auto work = [&](int begin, int end) {
        if (begin >= end)
            return;
        EnsureOffsets(offsetRow, begin, end);
        WorkOutPoints(scene, offsetRow, begin, end);
    };
    if (row.pointsFrom >= row.pointsTo) {
        work(from, to);
        row.pointsFrom = from;
        row.pointsTo = to;
        return;
    }
    work(from, row.pointsFrom);
    work(row.pointsTo, to);
    row.pointsFrom = std::min(row.pointsFrom, from);
    row.pointsTo = std::max(row.pointsTo, to);
}

void FieldMapper::EnsureOffsets(int offsetRow, int from, int to)
{
    OffsetRow& row = rows_[static_cast<std::size_t>(offsetRow)];
    const auto work = [&](int begin, int end) {
        const int b = offsetRow - (field_.height() - 1);
        for (int column = begin; column < end; ++column)
            offsets_[static_cast<std::size_t>(offsetRow) * static_cast<std::size_t>(offsetSize_.width())
                     + static_cast<std::size_t>(column)] = MeasureOffset(column - (field_.width() - 1), b);
    };
    if (row.offsetsFrom >= row.offsetsTo) {
        work(from, to);
        row.offsetsFrom = from;
        row.offsetsTo = to;
        return;
    }
    if (from < row.offsetsFrom)
        work(from, row.offsetsFrom);
    if (row.offsetsTo < to)
        work(row.offsetsTo, to);
    row.offsetsFrom = std::min(row.offsetsFrom, from);
    row.offsetsTo = std::max(row.offsetsTo, to);
}

void FieldMapper::WorkOutPoints(const FieldScene& scene, int offsetRow, int from, int to)
{
    const int b = offsetRow - (field_.height() - 1);
    for (int column = from; column < to; ++column) {
        const std::size_t index =
            static_cast<std::size_t>(offsetRow) * static_cast<std::size_t>(offsetSize_.width())
            + static_cast<std::size_t>(column);
        points_[index] = PointAt(scene, column - (field_.width() - 1), b, offsets_[index]);
    }
}

FieldMapper::Offset FieldMapper::MeasureOffset(int a, int b)
{
    Offset offset{0.0, 0.0f, false};
    if (a == 0 && b == 0)
        return offset;
    // A square root and a division, each rounded once, in double: within 2^-51 of the distance.
    const double distance = std::sqrt(static_cast<double>(a * a + b * b)) / 20.0;
    offset.distanceSure = RoundsSurely(distance, distance * 0x1p-48, offset.distance);
    offset.bearing = FieldAtan2(a, b) * kDegreesPerRadian;
    return offset;
}

FieldPoint FieldMapper::PointAt(const FieldScene& scene, int a, int b, const Offset& offset)
{
    const double camRot = scene.camRot;
    // The error of the bearing in degrees: the arc tangent's, and a few roundings of values up to
    // 180 + |camRot| in double; MeasureScene's own in extended precision is far below either.
    const double bearingMargin = 1.0e-12 + (std::fabs(camRot) + 360.0) * 0x1p-50;
    SceneValues values{scene.camRot, scene.srcRot, offset.distance, 0.0f};
    float relative = 0.0f;
    if (offset.distanceSure && RoundsSurely(offset.bearing - camRot, bearingMargin, relative))
        values.relAngle = NormalizeAngle(relative);
    else
        values = SceneWithListenerAt(scene, scene.speakers + QPoint(a, b));
    // What DescribeMix does, without the figures that the map does not keep.
    const MixGains gains =
        MeasureGains(MakeBlockMix(values.camRot, values.srcRot, values.distance, values.relAngle));
    return FieldPoint{BalanceDb(gains), LevelDb(gains)};
}

FieldMap MakeFieldMap(QSize size, const FieldScene& scene, unsigned threads)
{
    // One map: nothing to keep for the next, so each pixel is worked out where it lies.
    FieldMap map{size.expandedTo(QSize(0, 0)), {}};
    const int width = map.size.width();
    const int rows = map.size.height();
    map.points.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    AtanTable(); // made once, before the threads share it
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max(rows, 1)));
    const auto mapRows = [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < width; ++x) {
                const int a = x - scene.speakers.x();
                const int b = y - scene.speakers.y();
                map.points[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                           + static_cast<std::size_t>(x)] =
                    FieldMapper::PointAt(scene, a, b, FieldMapper::MeasureOffset(a, b));
            }
        }
    };
    const auto rowOf = [&](unsigned part) {
        return static_cast<int>(static_cast<long long>(rows) * part / threads);
    };
    std::vector<std::thread> helpers;
    for (unsigned part = 1; part < threads; ++part)
        helpers.emplace_back([&, part] { mapRows(rowOf(part), rowOf(part + 1)); });
    mapRows(0, rowOf(1));
    for (std::thread& helper : helpers)
        helper.join();
    return map;
}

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

FieldGains FieldGains::Of(const MixGains& gains)
{
    // Each gain is a sample of the frame loop's output: a float, kept exactly.
    return {static_cast<float>(gains.leftFromLeft), static_cast<float>(gains.leftFromRight),
            static_cast<float>(gains.rightFromLeft), static_cast<float>(gains.rightFromRight)};
}

FieldPoint FieldMap::At(int x, int y) const
{
    const MixGains point = GainsAt(x, y).Gains();
    return FieldPoint{BalanceDb(point), LevelDb(point)};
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
    map_.gains.resize(static_cast<std::size_t>(field_.width()) * static_cast<std::size_t>(field_.height()));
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
                map_.gains[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                           + static_cast<std::size_t>(x)] = FieldGains::Of(figures.gains);
            }
        } else {
            EnsurePoints(scene, offsetRow, firstColumn, firstColumn + width);
            const std::size_t from =
                static_cast<std::size_t>(offsetRow) * static_cast<std::size_t>(offsetSize_.width())
                + static_cast<std::size_t>(firstColumn);
            std::copy_n(points_.begin() + static_cast<std::ptrdiff_t>(from), width,
                        map_.gains.begin() + static_cast<std::ptrdiff_t>(y) * width);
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
    const std::size_t first =
        static_cast<std::size_t>(offsetRow) * static_cast<std::size_t>(offsetSize_.width())
        + static_cast<std::size_t>(from);
    PointsOfRun(scene, AnglesMix(scene), from - (field_.width() - 1), offsetRow - (field_.height() - 1),
                offsets_.data() + first, static_cast<std::size_t>(to - from), points_.data() + first);
}

FieldMapper::Offset FieldMapper::MeasureOffset(int a, int b)
{
    Offset offset{};
    if (a == 0 && b == 0)
        return offset;
    // A square root and a division, each rounded once, in double: within 2^-51 of the distance.
    const double distance = std::sqrt(static_cast<double>(a * a + b * b)) / 20.0;
    offset.distanceSure = RoundsSurely(distance, distance * 0x1p-48, offset.distance);
    offset.bearing = FieldAtan2(a, b) * kDegreesPerRadian;
    if (offset.distanceSure) {
        MixStages stages{};
        MakeDistanceStage(offset.distance, stages);
        BlockMix mix{};
        SetDistanceFactors(stages, mix);
        // Floats in BlockMix's doubles: kept exactly.
        offset.useDistance = mix.useDistance;
        offset.midGain = static_cast<float>(mix.midGain);
        offset.sideGain = static_cast<float>(mix.sideGain);
        offset.levelDivisor = mix.levelDivisor;
    }
    return offset;
}

BlockMix FieldMapper::AnglesMix(const FieldScene& scene)
{
    MixStages stages{};
    MakeOrientationStage(scene.camRot, scene.srcRot, stages);
    BlockMix mix{};
    SetOrientationFactors(stages, mix);
    return mix;
}

void FieldMapper::MixAt(const FieldScene& scene, const BlockMix& anglesMix, int a, int b,
                        const Offset& offset, BlockMix& mix)
{
    const double camRot = scene.camRot;
    // The error of the bearing in degrees: the arc tangent's, and a few roundings of values up to
    // 180 + |camRot| in double; MeasureScene's own in extended precision is far below either.
    const double bearingMargin = 1.0e-12 + (std::fabs(camRot) + 360.0) * 0x1p-50;
    float relative = 0.0f;
    if (offset.distanceSure && RoundsSurely(offset.bearing - camRot, bearingMargin, relative)) {
        // MakeBlockMix a stage at a time: the orientation stage's part is the same for every pixel,
        // and the distance stage's the same for every scene.
        mix = anglesMix;
        mix.useDistance = offset.useDistance;
        mix.midGain = offset.midGain;
        mix.sideGain = offset.sideGain;
        mix.levelDivisor = offset.levelDivisor;
        MixStages stages{};
        MakeBearingStage(NormalizeAngle(relative), stages);
        SetBearingFactors(stages, mix);
        return;
    }
    const SceneValues values = SceneWithListenerAt(scene, scene.speakers + QPoint(a, b));
    mix = MakeBlockMix(values.camRot, values.srcRot, values.distance, values.relAngle);
}

void FieldMapper::PointsOfRun(const FieldScene& scene, const BlockMix& anglesMix, int a, int b,
                              const Offset* offsets, std::size_t count, FieldGains* points)
{
    // What DescribeMix does, up to the gains (the figures come from them when asked), a chunk of
    // points at a time.
    constexpr std::size_t kChunk = 64;
    std::array<BlockMix, kChunk> mixes;
    std::array<MixGains, kChunk> gains;
    for (std::size_t from = 0; from < count; from += kChunk) {
        const std::size_t n = std::min(kChunk, count - from);
        for (std::size_t i = 0; i < n; ++i)
            MixAt(scene, anglesMix, a + static_cast<int>(from + i), b, offsets[from + i], mixes[i]);
        MeasureGains(mixes.data(), n, gains.data());
        for (std::size_t i = 0; i < n; ++i)
            points[from + i] = FieldGains::Of(gains[i]);
    }
}

FieldMap MakeFieldMap(QSize size, const FieldScene& scene, unsigned threads)
{
    // One map: nothing to keep for the next, so each pixel is worked out where it lies.
    FieldMap map{size.expandedTo(QSize(0, 0)), {}};
    const int width = map.size.width();
    const int rows = map.size.height();
    map.gains.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    AtanTable(); // made once, before the threads share it
    const BlockMix anglesMix = FieldMapper::AnglesMix(scene);
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max(rows, 1)));
    const auto mapRows = [&](int first, int end) {
        std::vector<FieldMapper::Offset> offsets(static_cast<std::size_t>(width));
        for (int y = first; y < end; ++y) {
            const int b = y - scene.speakers.y();
            for (int x = 0; x < width; ++x)
                offsets[static_cast<std::size_t>(x)] = FieldMapper::MeasureOffset(x - scene.speakers.x(), b);
            FieldMapper::PointsOfRun(scene, anglesMix, -scene.speakers.x(), b, offsets.data(), offsets.size(),
                                     map.gains.data() + static_cast<std::ptrdiff_t>(y) * width);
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

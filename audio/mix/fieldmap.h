#pragma once

#include "audio/mix/mixgains.h"

#include <QPoint>
#include <QSize>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The field map: for every pixel of the field, the balance and the level that the listener would
// hear with its centre on that pixel, its angle and the speakers as they are. Each point is what
// DescribeMix gives for the scene that MeasureScene measures there, to the last bit.
struct FieldPoint {
    double balanceDb;
    double levelDb;
};

// A point's four gains as the frame loop gives them: floats, so kept in half the room of MixGains.
struct FieldGains {
    float leftFromLeft;
    float leftFromRight;
    float rightFromLeft;
    float rightFromRight;

    static FieldGains Of(const MixGains& gains);
    MixGains Gains() const { return {leftFromLeft, leftFromRight, rightFromLeft, rightFromRight}; }
};

// The map keeps each point's gains; its balance and level are worked out from them when asked,
// and its colour (PaintFieldRow) mostly without them.
struct FieldMap {
    QSize size;
    std::vector<FieldGains> gains; // row by row, size.width() to a row

    const FieldGains& GainsAt(int x, int y) const
    {
        return gains[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width())
                     + static_cast<std::size_t>(x)];
    }
    FieldPoint At(int x, int y) const;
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

// Makes the maps of one field for scene after scene, keeping what a scene's successor can use: what
// each offset of the listener from the speakers measures (the distance and the bearing from
// straight up) for every scene, and the points of each offset for the same angles. A move of the
// speakers then takes the kept points, and only those of offsets that no map needed before are
// worked out; a turn keeps the offsets' measures. Every point is what MakeFieldMap gives.
//
// The map's rows are shared among `threads` threads (0: as many as the processor runs at once),
// the calling thread one of them. Keeps up to 48 bytes for each of the (2w - 1)(2h - 1) offsets of
// a field of w by h pixels, once it has made a map.
class FieldMapper {
public:
    explicit FieldMapper(QSize field, unsigned threads = 0);
    ~FieldMapper();

    FieldMapper(const FieldMapper&) = delete;
    FieldMapper& operator=(const FieldMapper&) = delete;

    // Called with the map and a row of it, once the row is there, on the thread that made it:
    // rows of different threads at once.
    using RowDone = std::function<void(const FieldMap& map, int row)>;

    // The map for `scene`, valid until the next call.
    const FieldMap& Map(const FieldScene& scene, const RowDone& rowDone = {});

    // What an offset (a, b) of the listener from the speakers measures whatever the angles, and
    // its point for the scene's angles. Public for MakeFieldMap, which keeps nothing.
    struct Offset {
        double bearing;    // atan2 in degrees, the fast way
        float distance;    // MeasureScene's, when distanceSure
        bool distanceSure; // not where the two coincide, nor on a rounding boundary
        // BlockMix's distance part for that distance (SetDistanceFactors), when distanceSure: the
        // same for every scene.
        bool useDistance;
        float midGain;
        float sideGain;
        float levelDivisor;
    };
    static Offset MeasureOffset(int a, int b);
    // The orientation stage's factors of the scene's angles: the same for every point.
    static BlockMix AnglesMix(const FieldScene& scene);
    // Sets `mix` to the mix heard at offset (a, b): MakeBlockMix of the scene measured there. In
    // place: a mix returned by value was copied in wide loads just after its fields were stored one
    // by one, which the processor cannot forward from the stores (a stall at every point).
    static void MixAt(const FieldScene& scene, const BlockMix& anglesMix, int a, int b, const Offset& offset,
                      BlockMix& mix);
    // The points of the `count` offsets (a + i, b), whose measures `offsets` holds.
    static void PointsOfRun(const FieldScene& scene, const BlockMix& anglesMix, int a, int b,
                            const Offset* offsets, std::size_t count, FieldGains* points);

private:
    // The columns of a row of offsets whose measures, and whose points for the angles kept, are
    // there: one run each, empty when from >= to.
    struct OffsetRow {
        int offsetsFrom = 0;
        int offsetsTo = 0;
        int pointsFrom = 0;
        int pointsTo = 0;
    };

    void MapRows(const FieldScene& scene, int firstRow, int endRow, const RowDone& rowDone);
    void EnsurePoints(const FieldScene& scene, int offsetRow, int from, int to);
    void EnsureOffsets(int offsetRow, int from, int to);
    void WorkOutPoints(const FieldScene& scene, int offsetRow, int from, int to);

    QSize field_;
    unsigned threads_;
    QSize offsetSize_; // (2w - 1) by (2h - 1): offset (0, 0) at column w - 1, row h - 1
    std::vector<Offset> offsets_;
    std::vector<FieldGains> points_; // for angles_
    std::vector<OffsetRow> rows_;
    std::optional<std::pair<float, float>> angles_; // srcRot, camRot of points_
    FieldMap map_;
};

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

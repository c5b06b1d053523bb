#include "scene/measure.h"

#include "scene/normalizeangle.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

} // namespace

QPoint SpriteCentre(const QRect& sprite)
{
    return {sprite.left() + sprite.width() / 2, sprite.top() + sprite.height() / 2};
}

Measurement MeasureScene(QPoint speakers, QPoint listener, float camRot)
{
    const std::int32_t dx = speakers.x() - listener.x();
    const std::int32_t dy = speakers.y() - listener.y();
    const std::int32_t n = dx * dx + dy * dy;

    Measurement m{};
    m.Distance = static_cast<float>(std::sqrt(static_cast<long double>(n)) / 20.0L);

    // The bearing grows counter-clockwise from straight up: atan2 takes the horizontal difference
    // (listener minus speakers) as y and the vertical one as x.
    const long double theta = std::atan2(static_cast<long double>(listener.x() - speakers.x()),
                                         static_cast<long double>(listener.y() - speakers.y()));
    const long double relative = theta * 180.0L / kPi - static_cast<long double>(camRot);
    m.RelAngle = NormalizeAngle(static_cast<float>(relative));
    return m;
}

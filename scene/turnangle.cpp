/*
 * Applies a vertical drag to an angle.
 */
#include "scene/turnangle.h"

#include "scene/normalizeangle.h"

float TurnedAngle(float angle, int dy)
{
    const long double turned = static_cast<long double>(angle) - static_cast<long double>(dy) / 2.0L;
    // Angle 10 with dy 30 gives -5, wrapped to 355.
    return NormalizeAngle(static_cast<float>(turned));
}

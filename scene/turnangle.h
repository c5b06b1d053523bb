#pragma once

// The turn of a right-button drag: half a degree per pixel of vertical movement, moving down
// lowers the angle and moving up raises it; the result wrapped into [0, 360).
float TurnedAngle(float angle, int dy);

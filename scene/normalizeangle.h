#pragma once

// Wraps an angle in degrees into [0, 360), one turn at a time, every step rounded to single
// precision. Keeps no state: safe on the window thread and on the audio thread at once.
float NormalizeAngle(float angle);

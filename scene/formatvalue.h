#pragma once

#include <QString>

// Formats a scene value for its label: at least one digit before the decimal separator, exactly
// two after it, no grouping, rounded half away from zero on the exact value of the float.
QString FormatValue(float value, const QString& decimalPoint);

// The same with the decimal separator of the user's locale (a full stop where it gives none).
QString FormatValue(float value);

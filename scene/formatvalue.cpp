#include "scene/formatvalue.h"

#include <QLocale>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Every float is a dyadic fraction with at most 149 binary places, so this many decimal places
// write its exact value and leave nothing for to_chars to round.
constexpr int kExactDecimals = 150;

// Rounds a non-negative decimal text "ddd.ddd…" half away from zero to two decimals.
std::string RoundToTwoDecimals(const std::string& exact)
{
    const auto point = exact.find('.');
    std::string kept = exact.substr(0, point + 3);
    if (exact[point + 3] < '5')
        return kept;

    // Carry the increment leftwards through the kept digits, skipping the point.
    for (auto i = kept.size(); i-- > 0;) {
        if (kept[i] == '.')
            continue;
        if (kept[i] != '9') {
            ++kept[i];
            return kept;
        }
        kept[i] = '0';
    }
    return "1" + kept;
}

} // namespace

QString FormatValue(float value, const QString& decimalPoint)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    std::array<char, 64 + kExactDecimals> text{};
    const double magnitude = std::fabs(static_cast<double>(value));
    const auto written = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                       std::chars_format::fixed, kExactDecimals);
    const std::string rounded = RoundToTwoDecimals(std::string(text.data(), written.ptr));

    QString result = QString::fromLatin1(rounded.data(), static_cast<qsizetype>(rounded.size()));
    result.replace(QLatin1Char('.'), decimalPoint.isEmpty() ? QStringLiteral(".") : decimalPoint);
    // A negative value keeps its sign unless it rounds to zero.
    if (std::signbit(value) && rounded.find_first_not_of("0.") != std::string::npos)
        result.prepend(QLatin1Char('-'));
    return result;
}

QString FormatValue(float value)
{
    return FormatValue(value, QLocale().decimalPoint());
}

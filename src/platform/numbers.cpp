/*
 * Turns reals and text into numbers without trapping or leaving the target type's range. Rounding
 * to 32 bits is the common step: integer division passes both operands and its quotient through
 * it. Text is first copied into a plain decimal form that strtod understands, so what counts as a
 * number is settled by the scan here and not by the library.
 */
#include "numbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <locale.h>
#include <stdlib.h>

namespace kv {

std::int32_t roundHalfEven(double value)
{
    // NaN goes first, as it fails both range comparisons below and would reach a cast that is
    // undefined for it.
    if (std::isnan(value))
        return 0;
    // nearbyint honours the default rounding mode, which is round-half-to-even.
    const double r = std::nearbyint(value);
    // Compared as doubles before the cast, since casting an out-of-range double is undefined;
    // infinities are clamped here too. 2.5 gives 2, 3.5 gives 4, 3e9 gives 2147483647.
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

double intFloor(double value)
{
    return std::floor(value);
}

std::int32_t intDiv(double numerator, double denominator)
{
    // Held in 64 bits so that -2^31 / -1 can be computed at all. 7.5 by 2 becomes 8 / 2 = 4; -7 by
    // 2 gives -3.
    const std::int64_t n = roundHalfEven(numerator);
    const std::int64_t d = roundHalfEven(denominator);
    if (d == 0)
        return 0;
    // The one quotient beyond 32 bits, -2^31 / -1, clamps like every other stored value.
    return roundHalfEven(static_cast<double>(n / d));
}

double leadingNumber(std::string_view text)
{
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < text.size() && blank(text[i]))
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        number += text[i++];
    // Set by a digit on either side of the point, so "5." and ".5" are numbers while "-" and "."
    // read as 0.
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        number += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            number += text[i++];
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        // The exponent is gathered apart and joined on only if it has a digit: "12e+" stays 12. A
        // d or D is written as e, which strtod knows, so "1.5d3" reads as 1500.
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        bool expDigits = false;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            exponent += text[j++];
            expDigits = true;
        }
        if (expDigits)
            number += exponent;
    }
    // Read in the C locale: Qt sets the process locale from the environment, and under a
    // locale with a decimal comma strtod would stop at the point.
#ifdef _WIN32
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    const double value = _strtod_l(number.c_str(), nullptr, cLocale);
#else
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const double value = strtod_l(number.c_str(), nullptr, cLocale);
#endif
    // The text holds digits at this point, so a value that is not finite is an overflow: "1e999"
    // gives the largest double, "-1e999" its negative.
    if (!std::isfinite(value))
        return value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
    return value;
}

double numberIgnoringBlanks(std::string_view text)
{
    // Joining before parsing also closes gaps inside an exponent: "1 e 3" reads as 1000.
    std::string joined;
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            joined += c;
    return leadingNumber(joined);
}

} // namespace kv

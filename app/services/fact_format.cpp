/*
 * Turns numbers and stone colours into short display text, rounding whole numbers half away from
 * zero.
 */
#include "services/fact_format.h"

#include <cmath>

namespace kavarin {

long wholeNumber(double value)
{
    return std::lround(value);
}

QString wholeText(double value)
{
    return QString::number(wholeNumber(value));
}

QString percentText(double rate)
{
    return wholeText(rate * 100) + u'%';
}

QString signedPoints(double value)
{
    // The sign is split off before rounding: -2.5 becomes kMinusSign and "3".
    return (value >= 0 ? QChar(u'+') : QChar(kMinusSign)) + wholeText(std::abs(value));
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

QString colourWord(Stone stone)
{
    return stone == Stone::white ? QStringLiteral("白") : QStringLiteral("黑");
}

}  // namespace kavarin

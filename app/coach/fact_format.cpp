/*
 * Turns numbers and stones into the words used in fact texts. The decimal forms all go through
 * fixedDecimals, so rounding and the treatment of zero are settled in one place.
 */
#include "coach/fact_format.h"

#include <algorithm>
#include <cmath>

namespace kavarin {

long wholeNumber(double value)
{
    return std::lround(value);
}

QString fixedDecimals(double value, int decimals)
{
    // Qt's fixed form rounds the exact binary value half away from zero; the C library's
    // rounds exact halves to even.
    QString text = QString::number(value, 'f', decimals);
    const auto nonZeroDigit = [](QChar c) { return c >= u'1' && c <= u'9'; };
    // Looks at the finished text, not the value, so it works for whatever number of decimals:
    // -0.04 with one digit loses its sign, -0.06 stays "-0.1".
    if (text.startsWith(u'-') && std::none_of(text.cbegin(), text.cend(), nonZeroDigit))
        text.remove(0, 1);
    return text;
}

QString wholeText(double value)
{
    return fixedDecimals(value, 0);
}

QString percentText(double rate)
{
    return wholeText(rate * 100) + u'%';
}

QString signedPoints(double value)
{
    return (value >= 0 ? QChar(u'+') : QChar(kMinusSign)) + wholeText(std::abs(value));
}

QString oneDecimal(double value)
{
    return fixedDecimals(value, 1);
}

QString colourWord(Stone stone)
{
    return stone == Stone::white ? QStringLiteral("白") : QStringLiteral("黑");
}

QString sideName(Stone stone)
{
    return colourWord(stone) + u'棋';
}

Stone leadingSide(double blackLead)
{
    return blackLead >= 0 ? Stone::black : Stone::white;
}

bool leadRoundsToNothing(double blackLead)
{
    // Compares the text a reader would see, so the answer can't drift from oneDecimal's rounding:
    // 0.04 is nothing, 0.06 is not.
    return oneDecimal(std::abs(blackLead)) == QLatin1String("0.0");
}

}  // namespace kavarin

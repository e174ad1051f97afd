#pragma once
// Number and colour words shared by every fact text written for the coach, so that all of
// them round and sign numbers the same way.

#include "core/go_board.h"

#include <QString>

namespace kavarin {

// The minus sign of signed point counts and of losses (not the ASCII hyphen).
inline constexpr char16_t kMinusSign = u'\u2212';

// The nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3 (qRound would
// give -2, which would make a loss of two and a half points read smaller than a gain).
long wholeNumber(double value);
// The one fixed-point form of every number in a text: `decimals` digits after the point,
// halves rounded away from zero on the exact binary value (62.5 gives "63", 0.25 gives
// "0.3" with one digit, where printf would give "62" and "0.2"), the ASCII hyphen for a
// negative value, and no sign on a value that rounds to zero ("0.0", never "-0.0").
QString fixedDecimals(double value, int decimals);
// wholeNumber as decimal text, "-3" with the ASCII hyphen for a negative value.
QString wholeText(double value);
// A rate of 0..1 as a whole percentage with its sign: 0.55 gives "55%".
QString percentText(double rate);
// "+" for a value of 0 or more, else U+2212, then the whole number of the magnitude:
// 3.4 gives "+3", -2.6 gives "−3", 0 gives "+0".
QString signedPoints(double value);
// Fixed point with one digit: 3 gives "3.0".
QString oneDecimal(double value);
// "黑" or "白".
QString colourWord(Stone stone);
// "黑棋" or "白棋".
QString sideName(Stone stone);
// The side that black's score lead names: black for a lead of 0 or more (−0.0 included).
Stone leadingSide(double blackLead);
// A lead that one decimal shows as 0.0: the screens name no leader for it, and say so with
// kEvenLeadText instead of "白棋 领先约 0.0 目".
bool leadRoundsToNothing(double blackLead);
inline constexpr const char16_t* kEvenLeadText = u"双方目数相当";

}  // namespace kavarin

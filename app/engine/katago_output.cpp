/*
 * Turns the engine's text output into the program's values: analysis lines, raw network replies,
 * final scores and the start-up banner, and works out the next visit limit from a move's time. An
 * analysis line is cut into one segment per candidate, each segment is read as keys followed by
 * values, and the leading candidate then supplies the evaluation of the whole position. Parts does
 * the splitting and readNumber the strict number reading underneath. Unreadable input gives none,
 * zero or an empty list instead of an exception. Apart from constant patterns built once, no state
 * is kept between calls.
 */
#include "engine/katago_output.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace kavarin {

namespace {

// The parts of a text split at single spaces (so two spaces give an empty part), one at a
// time, without copying.
class Parts {
public:
    explicit Parts(QStringView text) : text_(text) {}
    // The end lies one past the text's size, so a text ending in a space still yields a last empty
    // part, and an empty text yields one. Check this before next(), which would otherwise slice
    // beyond the text.
    bool atEnd() const { return pos_ > text_.size(); }
    QStringView next()
    {
        qsizetype space = text_.indexOf(u' ', pos_);
        if (space < 0)
            space = text_.size();
        const QStringView part = text_.sliced(pos_, space - pos_);
        pos_ = space + 1;
        return part;
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// Copies a short ASCII token into `buffer`; false for anything else.
bool toAscii(QStringView text, char (&buffer)[64], size_t& length)
{
    // At most 63 characters fit. No terminating zero is written, so the buffer may be used only
    // together with `length`.
    if (text.isEmpty() || text.size() >= qsizetype(sizeof buffer))
        return false;
    length = size_t(text.size());
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = text[qsizetype(i)].unicode();
        if (c > 127)
            return false;
        buffer[i] = char(c);
    }
    return true;
}

// A whole number, or a finite decimal in any form ("-3.2e-05", "+0.5").
template <typename T>
std::optional<T> readNumber(QStringView text)
{
    char buffer[64];
    size_t length = 0;
    if (!toAscii(text, buffer, length))
        return std::nullopt;
    // std::from_chars takes a minus sign but no plus, so a decimal's plus is stepped over first.
    // Whole numbers get no such help: "+5" is refused as an int.
    const char* begin = std::is_floating_point_v<T> && buffer[0] == '+' ? buffer + 1 : buffer;
    T value{};
    const auto [end, error] = std::from_chars(begin, buffer + length, value);
    // The whole token must be used up: "12x" stops at the x and is refused, as is a value out of
    // the type's range.
    if (error != std::errc() || end != buffer + length)
        return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        // std::from_chars also reads "nan" and "inf", which would spoil later arithmetic.
        if (!std::isfinite(value))
            return std::nullopt;
    }
    return value;
}

std::optional<double> readDecimal(QStringView text)
{
    return readNumber<double>(text);
}

std::optional<int> readWhole(QStringView text)
{
    return readNumber<int>(text);
}

// Decimals from `parts` until one is not a number (left in `stopped`) or size x size are
// read; the list only when it is complete.
std::optional<std::vector<double>> readBoardValues(Parts& parts, int size, std::optional<QStringView>& stopped)
{
    const size_t wanted = size_t(size) * size_t(size);
    std::vector<double> values;
    values.reserve(wanted);
    while (values.size() < wanted && !parts.atEnd()) {
        const QStringView part = parts.next();
        const std::optional<double> v = readDecimal(part);
        if (!v) {
            // The part is already taken from `parts`, so handing it back here is the caller's only
            // way to still read it.
            stopped = part;
            break;
        }
        values.push_back(*v);
    }
    if (values.size() != wanted)
        return std::nullopt;
    return values;
}

// The candidate segments of a line: the text before " rootInfo " cut at every "info ",
// without the "info " itself (which no key reads).
std::vector<QStringView> segmentsOf(QStringView line)
{
    const qsizetype root = line.indexOf(u" rootInfo ");
    const QStringView body = root < 0 ? line : line.first(root);
    std::vector<QStringView> segments;
    qsizetype pos = 0;
    while (true) {
        const qsizetype at = body.indexOf(u"info ", pos);
        const QStringView piece = body.sliced(pos, (at < 0 ? body.size() : at) - pos);
        // A line starting with "info " has an empty piece before the first cut; it is no candidate
        // and is dropped.
        if (!piece.trimmed().isEmpty())
            segments.push_back(piece);
        if (at < 0)
            break;
        pos = at + 5;
    }
    return segments;
}

// Compares whole parts, so a longer key that merely contains "visits" does not match. A missing or
// unreadable count adds 0 to the sums made from it.
int firstVisits(QStringView segment)
{
    Parts parts(segment);
    while (!parts.atEnd()) {
        if (parts.next() == u"visits")
            return parts.atEnd() ? 0 : readWhole(parts.next()).value_or(0);
    }
    return 0;
}

// The board's values after the first part "ownership" that has a part after it.
std::optional<std::vector<double>> lineOwnership(QStringView line, int size)
{
    qsizetype start = -1;
    // The key is looked for as a whole word, at the line's start or between spaces; 10 and 11 are
    // the lengths of the two forms skipped to reach the first value.
    if (line.startsWith(u"ownership "))
        start = 10;
    else if (const qsizetype at = line.indexOf(u" ownership "); at >= 0)
        start = at + 11;
    if (start < 0)
        return std::nullopt;
    Parts parts(line.sliced(start));
    std::optional<QStringView> stopped;
    return readBoardValues(parts, size, stopped);
}

}  // namespace

// Walks the segment key by key. An unknown key takes only itself, and its value is then read as a
// key in turn, which does no harm while it matches no known name. In "move D4 pv D4 Q16 visits
// 50", pv reads two points, stops at "visits" and carries it over, so the next round reads 50 as
// the visits.
std::optional<MoveSuggestion> parseSuggestionSegment(QStringView segment, int size)
{
    Parts parts(segment);
    std::optional<QStringView> move;
    std::optional<double> winrate;
    std::optional<double> scoreLead;
    MoveSuggestion s;
    // A list that ends at a part that is not its own leaves that part to be read as a key.
    std::optional<QStringView> carried;
    while (carried || !parts.atEnd()) {
        // The exchange empties `carried`, so a part left over by a list is used as a key once and
        // the loop can end.
        const QStringView key = carried ? *std::exchange(carried, std::nullopt) : parts.next();
        if (parts.atEnd())
            break;  // a key is only read when a part follows it
        if (key == u"move") {
            move = parts.next();
        } else if (key == u"winrate") {
            winrate = readDecimal(parts.next());
        } else if (key == u"scoreLead") {
            scoreLead = readDecimal(parts.next());
        } else if (key == u"order") {
            s.order = readWhole(parts.next()).value_or(0);
        } else if (key == u"visits") {
            s.visits = readWhole(parts.next()).value_or(0);
        } else if (key == u"pv") {
            s.pv.clear();
            while (!parts.atEnd()) {
                const QStringView part = parts.next();
                const std::optional<Point> p =
                    part.compare(u"pass", Qt::CaseInsensitive) == 0 ? std::nullopt : tryParseVertex(part, size);
                // A pass ends the list too. With "pv D4 pass Q16" only D4 is kept: "pass" is
                // carried over as an unknown key, and Q16 after it is passed over in the same way.
                if (!p) {
                    carried = part;
                    break;
                }
                s.pv.push_back(*p);
            }
        } else if (key == u"movesOwnership") {
            // An incomplete list gives none, and the part that broke it off goes on as the next
            // key.
            s.movesOwnership = readBoardValues(parts, size, carried);
        }
    }
    // Move and winrate are required, while a missing scoreLead becomes 0 below. A pass is dropped
    // because a suggestion needs a point to show.
    if (!move || !winrate || move->compare(u"pass", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const std::optional<Point> point = tryParseVertex(*move, size);
    if (!point)
        return std::nullopt;
    s.point = *point;
    // Taken as printed, with no change of side, so the engine must already report from black's
    // side for MoveSuggestion to hold.
    s.winrate = *winrate;
    s.scoreLead = scoreLead.value_or(0);
    return s;
}

std::optional<int> rootVisits(QStringView line)
{
    const qsizetype at = line.indexOf(u" rootInfo ");
    if (at < 0)
        return std::nullopt;
    Parts parts(line.sliced(at + 10));
    while (!parts.atEnd()) {
        const QStringView part = parts.next();
        // The search stops at the board values, so a "visits" after them is not taken for the
        // root's.
        if (part == u"ownership")
            return std::nullopt;
        if (part == u"visits")
            return parts.atEnd() ? std::nullopt : readWhole(parts.next());
    }
    return std::nullopt;
}

int sumAnalysisVisits(QStringView line)
{
    int sum = 0;
    for (QStringView segment : segmentsOf(line))
        sum += firstVisits(segment);
    return sum;
}

AnalysisReading readAnalysisLine(QStringView line, int size)
{
    AnalysisReading reading;
    const std::vector<QStringView> segments = segmentsOf(line);
    int visitSum = 0;
    for (QStringView segment : segments) {
        // Counted before the segment is parsed, so visits spent on a pass or an unreadable move
        // are still in the sum.
        visitSum += firstVisits(segment);
        if (std::optional<MoveSuggestion> s = parseSuggestionSegment(segment, size))
            reading.candidates.push_back(std::move(*s));
    }
    // Without a usable candidate there is no evaluation either, even when the line has root
    // values.
    if (reading.candidates.empty())
        return reading;
    const auto best = std::find_if(reading.candidates.begin(), reading.candidates.end(),
                                   [](const MoveSuggestion& s) { return s.order == 0; });
    // Order 0 may be missing, for instance when the first choice was a pass and got dropped; the
    // first listed candidate then speaks for the position. A segment without a readable order
    // counts as order 0.
    const MoveSuggestion& lead = best != reading.candidates.end() ? *best : reading.candidates.front();
    BoardEval eval;
    eval.winrate = lead.winrate;
    eval.scoreLead = lead.scoreLead;
    // The root's own count is preferred. Without it, two segments of 30 and 10 visits give 40.
    eval.visits = rootVisits(line).value_or(visitSum);
    eval.ownership = lineOwnership(line, size);
    eval.size = size;
    reading.eval = std::move(eval);
    return reading;
}

std::optional<BoardEval> parseAnalysisLine(QStringView line, int size)
{
    return readAnalysisLine(line, size).eval;
}

std::vector<MoveSuggestion> bestByOrder(std::vector<MoveSuggestion> candidates, int count)
{
    // A stable sort keeps candidates of equal order as the line listed them. Sorting must come
    // before the cut, or better moves could be lost; a negative count cuts nothing.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MoveSuggestion& a, const MoveSuggestion& b) { return a.order < b.order; });
    if (count >= 0 && candidates.size() > size_t(count))
        candidates.resize(size_t(count));
    return candidates;
}

std::optional<BoardEval> parseRawNnReply(QStringView reply, int size)
{
    std::optional<double> whiteWin;
    std::optional<double> whiteLead;
    for (QStringView line : reply.split(u'\n')) {
        // Runs of spaces are collapsed first, so padding between name and value cannot put an
        // empty part at index 1.
        const QStringList parts = line.toString().simplified().split(u' ');
        if (parts.size() < 2)
            continue;
        const std::optional<double> value = readDecimal(parts[1]);
        // The first readable value of each name wins; an unreadable one leaves the place open for
        // a later line.
        if (parts[0] == u"whiteWin" && !whiteWin)
            whiteWin = value;
        else if (parts[0] == u"whiteLead" && !whiteLead)
            whiteLead = value;
    }
    if (!whiteWin || !whiteLead)
        return std::nullopt;
    BoardEval eval;
    // The reply is from white's side and BoardEval from black's: whiteWin 0.4 and whiteLead -2.5
    // become winrate 0.6 and scoreLead 2.5.
    eval.winrate = 1 - *whiteWin;
    eval.scoreLead = -*whiteLead;
    eval.size = size;
    eval.visits = 0;
    return eval;
}

std::optional<double> parseFinalScore(QStringView reply)
{
    const QStringView text = reply.trimmed();
    if (text == u"0")
        return 0.0;
    // "B+3.5" gives 3.5 and "W+0.5" gives -0.5. A result without points does not match and gives
    // none; digits with two dots match but are refused by readDecimal.
    static const QRegularExpression form(QStringLiteral(R"(^([BW])\+([0-9.]+)$)"));
    const QRegularExpressionMatch m = form.match(text.toString());
    if (!m.hasMatch())
        return std::nullopt;
    const std::optional<double> points = readDecimal(m.capturedView(2));
    if (!points)
        return std::nullopt;
    return m.capturedView(1) == u"B" ? *points : -*points;
}

std::optional<EngineBackendInfo> parseBackendBanner(const std::deque<QString>& stderrLines)
{
    static const QRegularExpression metal(QStringLiteral(R"(^Metal backend \d+: ([^,]+),)"));
    // The device name ends at the first " (" after it. Unlike the Metal form, this one may start
    // anywhere in the line, so text printed before it does not matter.
    static const QRegularExpression openCl(QStringLiteral(R"(Using OpenCL Device \d+: (.+?) \()"));
    for (const QString& line : stderrLines) {
        if (const QRegularExpressionMatch m = metal.match(line); m.hasMatch())
            return EngineBackendInfo{QStringLiteral("Metal"), m.captured(1).trimmed()};
        if (const QRegularExpressionMatch m = openCl.match(line); m.hasMatch())
            return EngineBackendInfo{QStringLiteral("OpenCL"), m.captured(1).trimmed()};
    }
    return std::nullopt;
}

// Aims at 5000 ms a move from the last move's speed. 20 visits in 10000 ms are 500 ms each, so the
// target is 10: the first measurement goes straight to 10, a later one only halfway, to 15, which
// damps a single odd timing. None means the limit stays as it is.
std::optional<int> nextMoveVisits(int current, qint64 elapsedMs, bool first)
{
    if (current <= 0 || elapsedMs <= 0)
        return std::nullopt;
    const double msPerVisit = double(elapsedMs) / current;
    if (!(msPerVisit > 0))
        return std::nullopt;
    const double target = 5000.0 / msPerVisit;
    // A difference under two visits is not worth a change.
    if (std::abs(target - current) < 2)
        return std::nullopt;
    const double next = first ? target : (current + target) / 2;
    // The bounds apply last, so 20 visits in 1000 ms, with a target of 100, still give 40. The
    // result can therefore equal `current`.
    return std::clamp(int(std::round(next)), 8, 40);
}

}  // namespace kavarin

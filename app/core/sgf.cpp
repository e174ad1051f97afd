/*
 * Turns a game into SGF text and reads SGF text back into an SgfGame. For reading, MainLineReader
 * walks the characters once, follows the first branch at a fork and hands each finished node to
 * the lambda in parseSgf, which fills the game. That lambda counts nodes, because size, komi and
 * result come from the first node alone and set-up stones from the first two. For writing, toSgf
 * appends to a single string.
 */
#include "core/sgf.h"

#include <QStringDecoder>

#include <array>
#include <charconv>
#include <cmath>

namespace kavarin {

namespace {

constexpr char16_t kPointLetters[] = u"abcdefghijklmnopqrs";

// A coordinate outside 0 to 18 becomes "?", which letterIndex rejects, so such a move reads back
// as a pass and such a set-up stone is dropped.
char16_t pointLetter(int v)
{
    return v >= 0 && v < 19 ? kPointLetters[v] : u'?';
}

int letterIndex(char16_t c)
{
    return c >= u'a' && c <= u's' ? int(c - u'a') : -1;
}

// The first letter gives x and the second y, from zero: "dp" is x 3, y 15. On a 9x9 board that y
// is out of range and the result is none, as it is for "tt" on any board.
std::optional<Point> parsePoint(const QString& value, int size)
{
    if (value.size() != 2)
        return std::nullopt;
    const int x = letterIndex(value[0].unicode());
    const int y = letterIndex(value[1].unicode());
    if (x < 0 || y < 0 || x >= size || y >= size)
        return std::nullopt;
    return Point{x, y};
}

// Escapes the two characters that would end or alter a value: a]b is written as a\]b, and
// readValue drops the backslash again.
void appendEscaped(QString& out, const QString& text)
{
    for (QChar c : text) {
        if (c == u'\\' || c == u']')
            out += u'\\';
        out += c;
    }
}

// The properties the reader uses; everything else is read over.
enum Prop : int { kSZ, kKM, kRE, kPL, kAB, kAW, kB, kW, kPropCount, kOther = -1 };

int propFromName(const char16_t* name, int len)
{
    if (len == 1)
        return name[0] == u'B' ? kB : name[0] == u'W' ? kW : kOther;
    if (len != 2)
        return kOther;
    const char16_t a = name[0], b = name[1];
    if (a == u'S' && b == u'Z') return kSZ;
    if (a == u'K' && b == u'M') return kKM;
    if (a == u'R' && b == u'E') return kRE;
    if (a == u'P' && b == u'L') return kPL;
    if (a == u'A' && b == u'B') return kAB;
    if (a == u'A' && b == u'W') return kAW;
    return kOther;
}

bool isLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

const QString kNoGameTree = QStringLiteral("内容不是棋谱（没有找到以“(;”开头的对局）");

// Reads the main line of the first game tree and hands each node to a sink as it closes.
class MainLineReader {
public:
    // Holds pointers into the caller's text and copies nothing, so the text must outlive the
    // reader.
    explicit MainLineReader(QStringView text) : p_(text.utf16()), end_(text.utf16() + text.size()) {}

    // The sink gets a reference to node_, which startNode clears for the next node, so it must
    // copy what it wants to keep.
    template <typename Sink>
    void run(Sink&& sink)
    {
        while (p_ < end_ && *p_ != u'(')
            ++p_;
        if (p_ == end_)
            throw SgfException(kNoGameTree);
        ++p_;
        int depth = 1;
        bool variationMoved = false;  // a variation was just entered or closed
        while (p_ < end_ && depth > 0) {
            const char16_t c = *p_;
            if (c == u'(') {
                // A "(" right after another variation opened or closed is a sibling and is
                // skipped. In (;B[aa](;W[bb])(;W[cc])) the second "(" raises depth to 2, its ")"
                // sets the flag again, and the third "(" is jumped over, which leaves B[aa] and
                // W[bb].
                if (!variationMoved) {
                    ++depth;
                    variationMoved = true;
                    ++p_;
                } else {
                    skipSubtree();
                }
            } else if (c == u')') {
                --depth;
                variationMoved = true;
                ++p_;
            } else if (c == u';') {
                sawNode_ = true;
                // A node is complete only when the next one starts, so the previous one goes out
                // here, before startNode empties it.
                if (haveNode_)
                    sink(node_);
                startNode();
                variationMoved = false;
                ++p_;
            } else if (isLetter(c)) {
                readProperty();
            } else {
                ++p_;
            }
        }
        // No ";" follows the last node, so it is handed over here, also when the text ends before
        // its ")".
        if (haveNode_)
            sink(node_);
        // Text that only has a parenthesis in it ("hello (world)") holds no game either.
        if (!sawNode_)
            throw SgfException(kNoGameTree);
    }

    using Node = std::array<std::vector<QString>, kPropCount>;

private:
    void startNode()
    {
        for (auto& values : node_)
            values.clear();
        haveNode_ = true;
    }

    // Jumps over a sibling variation, bracketed values included.
    void skipSubtree()
    {
        ++p_;
        int depth = 1;
        while (p_ < end_ && depth > 0) {
            const char16_t c = *p_;
            // A parenthesis inside a value, as in C[:)], is text and must not change the depth, so
            // values are jumped over whole.
            if (c == u'[') {
                skipValue();
                continue;
            }
            if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
            ++p_;
        }
    }

    // A text cut right after the "[" of a value is no record: nothing says what it held.
    void openValue()
    {
        ++p_;
        if (p_ == end_)
            throw SgfException(QStringLiteral("棋谱不完整：文本在“[”之后就结束了"));
    }

    // p_ at '['; leaves p_ after the closing ']' (or at the end of an unterminated value).
    void skipValue()
    {
        openValue();
        while (p_ < end_) {
            const char16_t c = *p_++;
            if (c == u'\\') {
                if (p_ < end_)
                    ++p_;
            } else if (c == u']') {
                return;
            }
        }
    }

    // p_ at '['. A value still open at the end of the text takes the whole rest.
    QString readValue()
    {
        openValue();
        QString value;
        // Text is copied in runs. For a\]b the run "a" is appended at the backslash, the next run
        // starts at the "]" that is stepped over, and the closing bracket appends "]b".
        const char16_t* runStart = p_;
        while (p_ < end_) {
            const char16_t c = *p_;
            if (c == u']') {
                value.append(QStringView(runStart, p_ - runStart));
                ++p_;
                return value;
            }
            if (c == u'\\') {
                value.append(QStringView(runStart, p_ - runStart));
                ++p_;
                if (p_ == end_) {
                    value += u'\\';
                    return value;
                }
                if (isLineBreak(*p_))
                    value += u'\\';
                runStart = p_;  // the escaped character starts the next run
                ++p_;
                continue;
            }
            ++p_;
        }
        value.append(QStringView(runStart, p_ - runStart));
        return value;
    }

    // Only capitals count towards the name, so "SiZe" reads as SZ. A ninth capital makes the
    // property kOther, so a cut-off name is never matched.
    void readProperty()
    {
        char16_t name[8];
        int nameLen = 0;
        bool longName = false;
        while (p_ < end_ && isLetter(*p_)) {
            if (*p_ >= u'A' && *p_ <= u'Z') {
                if (nameLen < int(std::size(name)))
                    name[nameLen++] = *p_;
                else
                    longName = true;
            }
            ++p_;
        }
        const int prop = longName ? kOther : propFromName(name, nameLen);
        if (!haveNode_)
            startNode();
        std::vector<QString> values;
        skipSpace();
        bool readAValue = false;
        while (p_ < end_ && *p_ == u'[') {
            readAValue = true;
            if (prop == kOther)
                skipValue();
            else
                values.push_back(readValue());
            skipSpace();
        }
        // A property repeated within one node replaces its earlier values.
        if (prop != kOther && !values.empty())
            node_[prop] = std::move(values);
        if (readAValue)
            sawNode_ = true;
    }

    void skipSpace()
    {
        while (p_ < end_ && QChar::isSpace(*p_))
            ++p_;
    }

    const char16_t* p_;
    const char16_t* end_;
    bool sawNode_ = false;  // a ";" or a property with a value: the tree holds a game
    Node node_;
    bool haveNode_ = false;
};

}  // namespace

QString komiText(double komi)
{
    char buf[64];
    // to_chars writes no terminator, so the length comes from end; a number too long for the
    // buffer goes through QString::number.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, komi, std::chars_format::fixed);
    QString text = ec == std::errc() ? QString::fromLatin1(buf, int(end - buf)) : QString::number(komi);
    if (std::isfinite(komi) && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

SgfException::SgfException(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

QString toSgf(const QString& blackName, const QString& whiteName, int size, double komi,
              const std::vector<SetupStone>& setupStones, const std::vector<Move>& moves,
              const SgfWriteOptions& options)
{
    QString out;
    out.reserve(96 + int(moves.size()) * 6 + int(setupStones.size()) * 4);
    out += QStringLiteral("(;GM[1]FF[4]CA[UTF-8]AP[Kavarin]RU[Chinese]");
    out += QStringLiteral("SZ[") + QString::number(size) + QStringLiteral("]KM[") + komiText(komi) +
           QStringLiteral("]PB[");
    appendEscaped(out, blackName);
    out += QStringLiteral("]PW[");
    appendEscaped(out, whiteName);
    out += u']';
    if (options.result && !options.result->isEmpty()) {
        out += QStringLiteral("RE[");
        appendEscaped(out, *options.result);
        out += u']';
    }
    if (options.date)
        out += QStringLiteral("DT[") + options.date->toString(Qt::ISODate).left(10) + u']';

    auto writeSetup = [&](Stone colour, QStringView property) {
        bool first = true;
        for (const SetupStone& s : setupStones) {
            if (s.stone != colour)
                continue;
            if (first)
                out += property;
            first = false;
            out += u'[';
            out += pointLetter(s.point.x);
            out += pointLetter(s.point.y);
            out += u']';
        }
    };
    if (!setupStones.empty()) {
        writeSetup(Stone::black, u"AB");
        writeSetup(Stone::white, u"AW");
        if (options.firstToPlay == Stone::white)
            out += QStringLiteral("PL[W]");
    }
    // A pass has no point and is written with an empty value, ";B[]", which parseSgf reads back as
    // a pass.
    for (const Move& m : moves) {
        out += m.stone == Stone::black ? QStringLiteral(";B[") : QStringLiteral(";W[");
        if (m.point) {
            out += pointLetter(m.point->x);
            out += pointLetter(m.point->y);
        }
        out += u']';
    }
    out += u')';
    return out;
}

SgfGame parseSgf(QStringView text)
{
    SgfGame game;
    int nodeIndex = 0;
    MainLineReader reader(text);
    reader.run([&](const MainLineReader::Node& node) {
        // The size has to be settled first, because parsePoint checks set-up stones and moves
        // against game.size.
        if (nodeIndex == 0) {
            if (!node[kSZ].empty()) {
                bool ok = false;
                // Only the part before a colon counts: "19:19" gives 19. Text that is no number
                // leaves the default size, while 1 or 20 throws.
                const qlonglong sz = node[kSZ].front().section(u':', 0, 0).trimmed().toLongLong(&ok);
                if (ok) {
                    if (sz < kMinSgfBoardSize || sz > kMaxSgfBoardSize) {
                        throw SgfException(QStringLiteral("不支持的棋盘大小 %1（只支持 %2 到 %3 路）")
                                               .arg(sz)
                                               .arg(kMinSgfBoardSize)
                                               .arg(kMaxSgfBoardSize));
                    }
                    game.size = int(sz);
                }
            }
            if (!node[kKM].empty()) {
                bool ok = false;
                const double km = node[kKM].front().trimmed().toDouble(&ok);
                game.komi = normalizeKomi(ok ? km : 7.5);
            } else {
                game.komi = normalizeKomi(7.5);
            }
            if (!node[kRE].empty()) {
                const QString re = node[kRE].front().trimmed();
                if (!re.isEmpty())
                    game.result = re;
            }
        }
        // Set-up properties after the second node are passed over. If both nodes name a side to
        // move, the second one wins.
        if (nodeIndex < 2) {
            for (auto [prop, colour] : {std::pair{kAB, Stone::black}, std::pair{kAW, Stone::white}}) {
                for (const QString& v : node[prop]) {
                    if (auto p = parsePoint(v, game.size))
                        game.setupStones.push_back(SetupStone{colour, *p});
                }
            }
            if (!node[kPL].empty()) {
                const QString pl = node[kPL].front().trimmed().toUpper();
                if (pl == u"B")
                    game.playerToMove = Stone::black;
                else if (pl == u"W")
                    game.playerToMove = Stone::white;
            }
        }
        // A node may hold both colours; black is then added first, whatever their order in the
        // text. An empty or off-board point becomes a pass.
        for (auto [prop, colour] : {std::pair{kB, Stone::black}, std::pair{kW, Stone::white}}) {
            if (!node[prop].empty())
                game.moves.push_back(SgfMove{colour, parsePoint(node[prop].front(), game.size)});
        }
        ++nodeIndex;
    });
    return game;
}

QString decodeSgfBytes(const QByteArray& bytes)
{
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object and the conversion to QString does the work; with auto here,
    // hasError() would be asked before anything was decoded.
    QString text = strict.decode(bytes);
    if (!strict.hasError())
        return text;
    // QString::fromUtf8 replaces every malformed sequence with U+FFFD.
    return QString::fromUtf8(bytes);
}

double normalizeKomi(double komi)
{
    if (!std::isfinite(komi))
        return 7.5;
    double k = komi;
    // A figure of 100 or more is taken as hundredths: 650 becomes 6.5.
    if (std::fabs(k) >= 100)
        k /= 100;
    const double quarter = k * 4;
    const double half = k * 2;
    // A value on a quarter but not on a half is doubled: 375 is 3.75 by now, four times that is 15
    // and twice is 7.5, so k becomes 7.5. With 6.5 the products are 26 and 13, and it stays.
    if (std::fabs(quarter - std::round(quarter)) < 1e-6 && std::fabs(half - std::round(half)) >= 1e-6)
        k *= 2;
    // Other values go to the nearest half: 6.3 gives 12.6, rounds to 13 and ends as 6.5.
    k = std::round(k * 2) / 2;  // std::round sends halves away from zero
    // Needed for 20000, still 200 after the division, and for 75.25, which is doubled to 150.5.
    return std::clamp(k, -150.0, 150.0);
}

}  // namespace kavarin

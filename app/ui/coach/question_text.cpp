/*
 * Finds board points, a move number or game-wide wording in a question with regular expressions,
 * and slices a growing answer for reading aloud. The cutter's only state is cut_, the index just
 * past the last text it consumed, so take() must get the same answer each time, only longer.
 * Whatever take() has not cut yet is left for rest().
 */
#include "ui/coach/question_text.h"

#include <QRegularExpression>

namespace kavarin {

namespace {

const QString kColumns = QStringLiteral("ABCDEFGHJKLMNOPQRST");

const QRegularExpression& coordRe()
{
    static const QRegularExpression re(QStringLiteral("(?<![A-Za-z0-9])([A-HJ-Ta-hj-t])(1[0-9]|[1-9])(?![0-9])"));
    return re;
}

const QRegularExpression& nthRe()
{
    static const QRegularExpression re(QStringLiteral("第\\s*(\\d+)\\s*手"));
    return re;
}

const QRegularExpression& gameRe()
{
    static const QRegularExpression re(QStringLiteral(
        "哪一手|哪手|哪几手|哪步|哪一步|没下好|下错|下坏|失误|恶手|亏|落后|优势|劣势|差在|输在|错在|哪里错|哪儿错|"
        "复盘|整局|前面|刚才|之前|开局|胜率"));
    return re;
}

constexpr int kFirstPiece = 7;
constexpr int kLaterPiece = 80;

}  // namespace

std::vector<Point> coordsInQuestion(const QString& question, int boardSize)
{
    std::vector<Point> points;
    auto it = coordRe().globalMatch(question);
    while (it.hasNext() && points.size() < 2) {
        const QRegularExpressionMatch m = it.next();
        const int x = int(kColumns.indexOf(m.captured(1).toUpper()));
        // Rows are named from the bottom but y counts from the top: on a 19-line board D4 gives x
        // = 3, y = 15. On a 9-line board the same rule turns D16 into y = -7, which is skipped
        // below.
        const int y = boardSize - m.captured(2).toInt();
        if (x < 0 || x >= boardSize || y < 0 || y >= boardSize)
            continue;
        const Point p{x, y};
        if (std::find(points.begin(), points.end(), p) == points.end())
            points.push_back(p);
    }
    return points;
}

bool asksAboutGame(const QString& question) { return gameRe().match(question).hasMatch(); }

std::optional<int> nthMoveInQuestion(const QString& question)
{
    const QRegularExpressionMatch m = nthRe().match(question);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int n = m.captured(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

bool SpeechCutter::isMark(QChar c)
{
    static const QString marks = QStringLiteral("。！？；!?;\n");
    return marks.contains(c);
}

std::vector<QString> SpeechCutter::take(const QString& buffer)
{
    std::vector<QString> pieces;
    int start = cut_;
    for (int i = cut_; i < buffer.size(); ++i) {
        if (!isMark(buffer[i]))
            continue;
        const int length = i - start + 1;
        // cut_ == 0 also means that no piece has been cut yet. A mark that comes too early is
        // passed over, so a short opening sentence joins the next one.
        if (cut_ == 0) {
            if (length >= kFirstPiece) {
                const QString piece = buffer.mid(start, length).trimmed();
                if (!piece.isEmpty())
                    pieces.push_back(piece);
                cut_ = i + 1;
                return pieces;
            }
        } else if (length >= kLaterPiece) {
            const QString piece = buffer.mid(start, length).trimmed();
            if (!piece.isEmpty())
                pieces.push_back(piece);
            start = i + 1;
        }
    }
    // The unfinished tail stays before the cut's next position and is scanned again on the next
    // call.
    cut_ = start;
    return pieces;
}

QString SpeechCutter::rest(const QString& buffer) const { return buffer.mid(cut_).trimmed(); }

}  // namespace kavarin

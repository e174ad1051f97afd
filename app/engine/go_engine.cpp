/*
 * Gives the engine's basic values their text forms and reads vertices back. The vertex functions
 * share one letter table, whose index is the point's x, and their rows run opposite to y.
 * parseVertex leaves the reading to tryParseVertex and adds the exception, so both accept the same
 * texts. The default rank and the profile lookup both read the one static preset list.
 */
#include "engine/go_engine.h"

namespace kavarin {

namespace {

constexpr char16_t kColumnLetters[] = u"ABCDEFGHJKLMNOPQRST";
constexpr int kColumnCount = 19;

}  // namespace

QString toString(EngineStatus status)
{
    switch (status) {
    case EngineStatus::stopped: return QStringLiteral("EngineStatus.stopped");
    case EngineStatus::starting: return QStringLiteral("EngineStatus.starting");
    case EngineStatus::ready: return QStringLiteral("EngineStatus.ready");
    case EngineStatus::thinking: return QStringLiteral("EngineStatus.thinking");
    case EngineStatus::error: return QStringLiteral("EngineStatus.error");
    }
    return {};
}

// what_ is built from text(), which reads message_, so message_ must stay declared before what_.
GoEngineException::GoEngineException(QString message) : message_(std::move(message)), what_(text().toStdString()) {}

QString GoEngineException::text() const
{
    return QStringLiteral("GoEngineException: ") + message_;
}

const std::vector<HumanRank>& humanRankPresets()
{
    static const std::vector<HumanRank> presets = {
        {QStringLiteral("入门 (10级)"), QStringLiteral("rank_10k")},
        {QStringLiteral("初级 (5级)"), QStringLiteral("rank_5k")},
        {QStringLiteral("业余1级"), QStringLiteral("rank_1k")},
        {QStringLiteral("业余1段"), QStringLiteral("rank_1d")},
        {QStringLiteral("业余2段"), QStringLiteral("rank_2d")},
        {QStringLiteral("业余3段"), QStringLiteral("rank_3d")},
        {QStringLiteral("业余4段"), QStringLiteral("rank_4d")},
        {QStringLiteral("业余5段"), QStringLiteral("rank_5d")},
    };
    return presets;
}

const HumanRank& defaultHumanRank()
{
    // Chosen by position: index 5 is "rank_3d", so inserting or reordering presets before it
    // changes the default.
    return humanRankPresets()[5];
}

std::optional<HumanRank> humanRankForProfile(const QString& profile)
{
    for (const HumanRank& rank : humanRankPresets()) {
        if (rank.humanProfile == profile)
            return rank;
    }
    return std::nullopt;
}

QString toVertex(Point point, int size)
{
    // Points are on the board; anything past the 19 letters cannot be written.
    const QChar column = point.x >= 0 && point.x < kColumnCount ? QChar(kColumnLetters[point.x]) : QChar(u'?');
    return column + QString::number(size - point.y);
}

std::optional<Point> tryParseVertex(QStringView text, int size)
{
    if (text.size() < 2)
        return std::nullopt;
    const int x = int(QStringView(kColumnLetters).indexOf(text[0].toUpper()));
    bool ok = false;
    const int row = text.mid(1).toInt(&ok);
    if (x < 0 || !ok)
        return std::nullopt;
    // On a 19 board "D4" gives x 3 and y 19 - 4 = 15.
    const int y = size - row;
    // The table has 19 letters whatever the board, so "K5" on a 9 board has x 9 and is refused
    // here.
    if (x >= size || y < 0 || y >= size)
        return std::nullopt;
    return Point{x, y};
}

Point parseVertex(QStringView text, int size)
{
    if (std::optional<Point> p = tryParseVertex(text, size))
        return *p;
    throw GoEngineException(QStringLiteral("无法解析 GTP 坐标：") + text.toString());
}

}  // namespace kavarin

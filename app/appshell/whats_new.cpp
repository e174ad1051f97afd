/*
 * Picks the release notes to show once after an update. The version recorded in the data folder is
 * read first and then overwritten with the running one, so the order of these two steps must stay.
 * The notes table is searched last, for the newest entry that is above the recorded version and
 * not above the running one. Versions are compared there by number, not as text.
 */
#include "appshell/whats_new.h"

#include "settings/app_paths.h"
#include "settings/app_version.h"
#include "common/data_files.h"
#include "backend/device_service.h"

#include <QFile>

#include <algorithm>

namespace kavarin {

namespace {

const QString kSeenFile = QStringLiteral("last_seen_version");

std::optional<QString> readSeenVersion()
{
    try {
        const QString path = AppPaths::file(kSeenFile);
        if (!QFile::exists(path))
            return std::nullopt;
        // White space around the version is cut off, and a file with nothing else in it counts as
        // no version seen.
        const QString text = QString::fromUtf8(readDataFile(path)).trimmed();
        if (!text.isEmpty())
            return text;
    } catch (const std::exception&) {
        // An unreadable file counts as no version seen.
    }
    return std::nullopt;
}

}  // namespace

const std::vector<std::pair<QString, QStringList>>& WhatsNew::notesTable()
{
    static const std::vector<std::pair<QString, QStringList>> table = {
        {QStringLiteral("1.2.2"),
         {QStringLiteral("AI 现在边下边算：每一手落下就在后台分析，问它「刚才那手怎么样」或「如果走这里呢」都能立刻答，复盘不用再等"),
          QStringLiteral("AI 讲解会说清得失：哪块棋亏了几目、丢在哪个角、哪块棋不安全，不再泛泛而谈"),
          QStringLiteral("棋盘可以显示手数或坐标了：在「对局设置」里切换"),
          QStringLiteral("导入其他平台的棋谱（野狐等）不再报错，复盘正常")}},
        {QStringLiteral("1.2.0"),
         {QStringLiteral("新增「摆棋」：把书上的死活题、残局摆到盘上，再自己解或者交给 AI 陪你下"),
          QStringLiteral("棋谱可以分享了：生成链接发给别人，对方不装 app 也能看"),
          QStringLiteral("顶栏多了个铃铛，版本更新和活动消息会推到这里")}},
        {QStringLiteral("1.1.0"),
         {QStringLiteral("AI 讲解现在真的「看得见」棋局：每手点评会结合实际的气、死活与形势，不再是泛泛而谈"),
          QStringLiteral("新增「成长报告」：胜率趋势、恶手变化、进步曲线——在右上角账号菜单里打开"),
          QStringLiteral("新增「对局历史」：下过的棋自动存到云端，换设备也能翻回来复盘"),
          QStringLiteral("复盘更稳：长局不再中途退出；分析途中切换对局也不会串台"),
          QStringLiteral("切出去再回来，没下完的棋还在")}},
    };
    return table;
}

std::optional<QStringList> WhatsNew::pendingFor()
{
    return pendingFor(DeviceService::instance().freshInstall());
}

std::optional<QStringList> WhatsNew::pendingFor(bool freshInstall)
{
    const std::optional<QString> seen = readSeenVersion();
    const QString current = appVersionName();
    try {
        // Written before the returns below, so that a start which shows nothing is recorded too.
        writeDataFile(AppPaths::file(kSeenFile), current.toUtf8());
    } catch (const std::exception&) {
        // Silent: the news may then show again at the next start.
    }
    if (seen == current)
        return std::nullopt;
    // An older installation without a record goes on to the search, where no lower limit then
    // applies.
    if (!seen && freshInstall)
        return std::nullopt;
    const std::pair<QString, QStringList>* best = nullptr;
    for (const auto& entry : notesTable()) {
        const QString& version = entry.first;
        // With 1.1.0 seen and 1.2.2 running, 1.2.0 and 1.2.2 pass and 1.2.2 wins, so the notes of
        // 1.2.0 are skipped. After a step back from 1.2.2 to 1.2.0 no entry passes: one is above
        // the running version, the others are not above the one seen.
        if (compareVersions(version, current) > 0 || (seen && compareVersions(version, *seen) <= 0))
            continue;
        if (!best || compareVersions(version, best->first) > 0)
            best = &entry;
    }
    return best ? std::optional<QStringList>(best->second) : std::nullopt;
}

int WhatsNew::compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    // A part must be a number as a whole: "1.2.3-beta" ends in "3-beta", which counts as 0, so it
    // equals "1.2.0" and is below "1.2.3".
    const auto part = [](const QStringList& parts, qsizetype i) -> qint64 {
        if (i >= parts.size())
            return 0;
        bool ok = false;
        const qint64 value = parts.at(i).toLongLong(&ok);
        return ok ? value : 0;
    };
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = part(left, i);
        const qint64 y = part(right, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace kavarin

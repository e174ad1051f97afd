/*
 * Builds one text from a device line and the ends of the engine logs. collectFrom asks logFiles
 * for the paths of each folder, then tail for the end of each log and label for its heading, until
 * a character budget is spent. Folder order therefore decides which logs get room when there is
 * too much. The device part and the log part have separate handlers, so one failing leaves the
 * other in the text.
 */
#include "appshell/diagnostics.h"

#include "engine/engine_bootstrap.h"
#include "platform/platform_paths.h"
#include "common/api_exceptions.h"
#include "backend/device_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace kavarin {

namespace {

// The budget covers log text only, not headings or the device line. Three logs at the full file
// limit use it up.
constexpr qint64 kBudget = 24000;
constexpr qint64 kFileLimit = 8000;

const QStringList& channelLogs()
{
    static const QStringList names = {QStringLiteral("gtp_play.log"), QStringLiteral("gtp_analysis.log")};
    return names;
}

const QStringList& logFolders()
{
    static const QStringList names = {QStringLiteral("katago_logs"), QStringLiteral("analysis_logs"),
                                      QStringLiteral("gtp_logs")};
    return names;
}

QString withoutTrailingSpace(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

}  // namespace

QString Diagnostics::collect()
{
    return collectFrom({platform::applicationSupportDir(), userEngineDirOf(platform::userProfileDir())},
                       [] { return DeviceService::instance().describe(); });
}

// Within this function logFolders is the parameter, the base folders; it hides the function of
// that name, which lists the subfolders logFiles searches.
QString Diagnostics::collectFrom(const QStringList& logFolders, const std::function<QString()>& deviceLine)
{
    QString text = QStringLiteral("== 设备 ==\n");
    try {
        text += deviceLine() + u'\n';
    } catch (const std::exception& e) {
        text += QStringLiteral("(设备信息收集失败：") + errorText(e) + QStringLiteral(")\n");
    }

    try {
        QStringList logs;
        for (const QString& folder : logFolders)
            logs += logFiles(folder);
        if (logs.isEmpty())
            return text + QStringLiteral("\n== 引擎日志 ==\n(无)\n");
        qint64 budget = kBudget;
        for (const QString& log : logs) {
            if (budget < 1)
                break;
            // If the first three logs yield 5000, 8000 and 8000 characters, 3000 remain and the
            // fourth is cut to its last 3000 bytes. The note tail adds to a cut log is charged
            // too, so the budget can drop below zero.
            const QString end = tail(log, std::min(kFileLimit, budget));
            if (end.isEmpty())
                continue;
            text += QStringLiteral("\n== ") + label(log) + QStringLiteral(" ==\n") + end + u'\n';
            budget -= end.size();
        }
    } catch (const std::exception& e) {
        // Sections appended before the failure stay in the text.
        text += QStringLiteral("\n(引擎日志收集失败：") + errorText(e) + QStringLiteral(")\n");
    }
    return text;
}

QStringList Diagnostics::logFiles(const QString& folder)
{
    QStringList logs;
    for (const QString& name : channelLogs()) {
        const QString path = folder + u'/' + name;
        if (QFileInfo(path).isFile())
            logs << path;
    }
    for (const QString& logFolder : logFolders()) {
        QFileInfoList entries = QDir(folder + u'/' + logFolder).entryInfoList(QDir::Files | QDir::Hidden);
        // The match is case-sensitive and made on the whole name, so "a.log.1" is left out.
        entries.removeIf([](const QFileInfo& entry) { return !entry.filePath().endsWith(QLatin1String(".log")); });
        // A missing or empty folder gives an empty list, for which max_element returns end and
        // nothing is added.
        const auto newest = std::ranges::max_element(
            entries, {}, [](const QFileInfo& entry) { return entry.lastModified(); });
        if (newest != entries.end())
            logs << newest->filePath();
    }
    return logs;
}

QString Diagnostics::tail(const QString& path, qint64 limit)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const qint64 length = file.size();
        if (length == 0)
            return QString();
        // For 10000 bytes and a limit of 8000, reading starts at 2000 and the note gives 2000. The
        // rest of the line cut there is dropped; if no line feed follows, all bytes read are kept.
        const qint64 start = length > limit ? length - limit : 0;
        if (!file.seek(start))
            throw std::runtime_error(file.errorString().toStdString());
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(file.errorString().toStdString());
        QString text;
        if (start > 0) {
            if (const qsizetype lineEnd = bytes.indexOf('\n'); lineEnd >= 0)
                bytes.remove(0, lineEnd + 1);
            text = QStringLiteral("…（略去前 ") + QString::number(start) + QStringLiteral(" 字节）\n");
        }
        // Byte by byte, not as UTF-8: a cut through a character must not lose the rest.
        return withoutTrailingSpace(text + QString::fromLatin1(bytes));
    } catch (const std::exception& e) {
        return QStringLiteral("(读取失败：") + errorText(e) + u')';
    }
}

QString Diagnostics::label(const QString& path)
{
    const QFileInfo file(path);
    // Channel logs have the same file names in every base folder, so the folder name tells them
    // apart.
    const QString folder = QFileInfo(file.path()).fileName();
    if (logFolders().contains(folder))
        return file.fileName();
    return folder + u'/' + file.fileName();
}

}  // namespace kavarin

/*
 * Builds the feedback text in two separately guarded stages, first the device line and then the
 * logs, so that an exception in one keeps what is already in the text. For the logs, collectFrom()
 * takes its paths from logFiles(), reads each end through tail() and heads it with label(). The
 * characters of each end come off one budget, so the order of logFiles() also decides which logs
 * are left out when it runs short.
 */
#include "services/diagnostics.h"

#include "platform/platform_paths.h"
#include "services/api_exceptions.h"
#include "services/device_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace kavarin {

namespace {

// Shared by the ends of all logs; headings and the device line are not counted. Three ends of 8000
// use it up, and a fourth log is then not read.
constexpr qint64 kBudget = 24000;
constexpr qint64 kFileLimit = 8000;

const QStringList& channelLogs()
{
    static const QStringList names = {QStringLiteral("gtp_play.log"), QStringLiteral("gtp_analysis.log")};
    return names;
}

// Counts back from the end, so that white space at the front stays; a text of white space alone
// becomes empty.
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
    // The description is passed as a function, not as text, so that it runs inside the try block
    // of collectFrom().
    return collectFrom(platform::applicationSupportDir(), [] { return DeviceService::instance().describe(); });
}

QString Diagnostics::collectFrom(const QString& supportDir, const std::function<QString()>& deviceLine)
{
    QString text = QStringLiteral("== 设备 ==\n");
    try {
        text += deviceLine() + u'\n';
    } catch (const std::exception& e) {
        text += QStringLiteral("(设备信息收集失败：") + errorText(e) + QStringLiteral(")\n");
    }

    try {
        const QStringList logs = logFiles(supportDir);
        if (logs.isEmpty())
            return text + QStringLiteral("\n== 引擎日志 ==\n(无)\n");
        qint64 budget = kBudget;
        for (const QString& log : logs) {
            // Below 1, not equal to 0: tail() puts its note in front of a cut end, so an end can
            // be longer than the limit it was given and take the budget below zero.
            if (budget < 1)
                break;
            const QString end = tail(log, std::min(kFileLimit, budget));
            // An empty log gets no heading and uses no budget.
            if (end.isEmpty())
                continue;
            text += QStringLiteral("\n== ") + label(log, supportDir) + QStringLiteral(" ==\n") + end + u'\n';
            budget -= end.size();
        }
    } catch (const std::exception& e) {
        text += QStringLiteral("\n(引擎日志收集失败：") + errorText(e) + QStringLiteral(")\n");
    }
    return text;
}

QStringList Diagnostics::logFiles(const QString& supportDir)
{
    QStringList logs;
    for (const QString& name : channelLogs()) {
        const QString path = supportDir + u'/' + name;
        if (QFileInfo(path).isFile())
            logs << path;
    }
    for (const QString& folder : {QStringLiteral("katago_logs"), QStringLiteral("analysis_logs"), QStringLiteral("gtp_logs")}) {
        QFileInfoList entries = QDir(supportDir + u'/' + folder).entryInfoList(QDir::Files | QDir::Hidden);
        // Filtered here because QDir's own name filters ignore case by default; "A.LOG" does not
        // pass. A folder that does not exist simply gives an empty list.
        entries.removeIf([](const QFileInfo& entry) { return !entry.filePath().endsWith(QLatin1String(".log")); });
        const auto newest = std::ranges::max_element(
            entries, {}, [](const QFileInfo& entry) { return entry.lastModified(); });
        if (newest != entries.end())
            logs << newest->filePath();
    }
    return logs;
}

QString Diagnostics::tail(const QString& path, qint64 limit)
{
    // Caught here and not left to collectFrom(), whose handler would end the loop: one unreadable
    // log costs one line and the next is still read.
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const qint64 length = file.size();
        if (length == 0)
            return QString();
        // With 20000 bytes and a limit of 8000, reading starts at 12000, which is also the number
        // in the note.
        const qint64 start = length > limit ? length - limit : 0;
        if (!file.seek(start))
            throw std::runtime_error(file.errorString().toStdString());
        QByteArray bytes = file.readAll();
        // readAll() cannot report a failure itself, so the file's error state is asked.
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(file.errorString().toStdString());
        QString text;
        if (start > 0) {
            // The cut usually falls inside a line, whose rest is dropped; without a line feed all
            // the bytes stay.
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

QString Diagnostics::label(const QString& path, const QString& supportDir)
{
    const QFileInfo file(path);
    // Both name and folder must match: a "gtp_play.log" found in "gtp_logs" is shown by its bare
    // name.
    if (channelLogs().contains(file.fileName()) && QFileInfo(file.path()) == QFileInfo(supportDir))
        return QFileInfo(supportDir).fileName() + u'/' + file.fileName();
    return file.fileName();
}

}  // namespace kavarin

#pragma once
// The diagnostics text that goes with a feedback: the machine's one-line description and the
// ends of the newest engine logs, about 24000 characters in all. The logs are where the
// engine writes them: the application support folder (the bundled engine) and the user's
// ".katago" folder (the fallback installation). Reads only. Nothing fails towards the
// caller: each failure becomes one line of the text. A log is named by its file name (a
// channel log with its folder's last name in front), never by a path that would carry the
// user's home folder. UI thread only.

#include <QString>
#include <QStringList>

#include <functional>

namespace kavarin {

class Diagnostics {
public:
    // DeviceService::instance().describe() and the logs of the engine's folders.
    static QString collect();
    // The same from given folders, in order, and a device description (which may throw).
    static QString collectFrom(const QStringList& logFolders, const std::function<QString()>& deviceLine);

    // The engine logs of one folder in the order they are reported: "gtp_play.log" and
    // "gtp_analysis.log" when they exist, then the newest ".log" file of "katago_logs",
    // "analysis_logs" and "gtp_logs" each.
    static QStringList logFiles(const QString& folder);
    // The last `limit` bytes of the file, one character per byte; when cut, from the first
    // line feed among them on, after the note "…（略去前 N 字节）"; white space at the end
    // removed. A failure gives "(读取失败：…)".
    static QString tail(const QString& path, qint64 limit);
    // How a log is named in the text: "kavarin/gtp_play.log", "b.log".
    static QString label(const QString& path);
};

}  // namespace kavarin

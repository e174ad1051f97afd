#pragma once
// The diagnostics text that goes with a feedback: the machine's one-line description and the
// ends of the newest engine logs of the application support folder, about 24000 characters
// in all. Reads only. Nothing fails towards the caller: each failure becomes one line of the
// text. Logs are named by their file name (the two channel logs with their folder's last
// name in front), never by a path that would carry the user's home folder. UI thread only.

#include <QString>
#include <QStringList>

#include <functional>

namespace kavarin {

class Diagnostics {
public:
    // DeviceService::instance().describe() and the logs of platform::applicationSupportDir().
    static QString collect();
    // The same from a given folder and device description (which may throw).
    static QString collectFrom(const QString& supportDir, const std::function<QString()>& deviceLine);

    // The engine logs in the order they are reported: "gtp_play.log" and "gtp_analysis.log"
    // when they exist, then the newest ".log" file of "katago_logs", "analysis_logs" and
    // "gtp_logs" each.
    static QStringList logFiles(const QString& supportDir);
    // The last `limit` bytes of the file, one character per byte; when cut, from the first
    // line feed among them on, after the note "…（略去前 N 字节）"; white space at the end
    // removed. A failure gives "(读取失败：…)".
    static QString tail(const QString& path, qint64 limit);
    // How a log is named in the text.
    static QString label(const QString& path, const QString& supportDir);
};

}  // namespace kavarin

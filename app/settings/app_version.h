#pragma once
// The program's version and platform as requests and dialogs name them.

#include <QString>

namespace kavarin {

// "1.2.2+132": request bodies and the host's version information.
inline QString appVersionText() { return QStringLiteral("1.2.2+132"); }
// "1.2.2": the news of the version.
inline QString appVersionName() { return QStringLiteral("1.2.2"); }
// 132: notice queries.
inline constexpr int appBuildNumber = 132;

// The platform that requests name: "windows" on Windows, "linux" elsewhere.
inline QString appPlatform()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

}  // namespace kavarin

#pragma once
// The per-user data folder (the user profile folder + "/.kavarin") and the paths of the
// files kept in it. Static state only; UI thread only.

#include <QString>

namespace kavarin {

class AppPaths {
public:
    // The data folder, created with its parents on the first call and then kept for the run.
    // Throws AppException when it cannot be created; nothing is kept then, so the next
    // call tries again. Synchronous: Qt's file calls are, and callers need no await.
    static QString dataDir();

    // dataDir() + "/" + name. Neither creates nor checks the file.
    static QString file(const QString& name);

    // Forgets the kept folder so that a test can point the profile elsewhere.
    static void resetForTesting();
};

}  // namespace kavarin

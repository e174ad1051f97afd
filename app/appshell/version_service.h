#pragma once
// Opens a download or app link of a new version.

#include <QString>

namespace kavarin {

class VersionService {
public:
    // The process-wide instance.
    static VersionService& instance();

    // openExternalUrl with the address; its result is not needed.
    void openDownload(const QString& address);
};

}  // namespace kavarin

/*
 * Keeps one VersionService for the whole run and passes download addresses to openExternalUrl(),
 * whose result is dropped.
 */
#include "services/version_service.h"

#include "services/url_opener.h"

namespace kavarin {

VersionService& VersionService::instance()
{
    static VersionService service;
    return service;
}

void VersionService::openDownload(const QString& address)
{
    (void)openExternalUrl(address);
}

}  // namespace kavarin

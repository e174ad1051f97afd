/*
 * Passes a download address on to openExternalUrl from one shared instance without state, dropping
 * the result.
 */
#include "appshell/version_service.h"

#include "appshell/url_opener.h"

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

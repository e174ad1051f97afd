#include "webengine_module.h"

#include "webengine_view.h"

#include "common/api_exceptions.h"

#include <QWebEngineProfile>

namespace kavarin {

QWebEngineProfile* WebEngineModuleImpl::createProfile(const QString& userDataDir, QObject* owner)
{
    auto* profile = new QWebEngineProfile(QStringLiteral("webview2"), owner);
    profile->setPersistentStoragePath(userDataDir);
    profile->setCachePath(userDataDir + QStringLiteral("/Cache"));
    return profile;
}

WebView* WebEngineModuleImpl::createView(QWebEngineProfile* profile, QWidget* parent)
{
    if (!profile)
        throw AppException(QStringLiteral("没有网页环境"));
    return (new WebEngineView(profile, parent))->handle();
}

}  // namespace kavarin

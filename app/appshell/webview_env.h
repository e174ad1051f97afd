#pragma once
// The embedded web view's environment (the WeChat authorisation page runs in it): one
// QtWebEngine profile whose storage is the data folder's "webview2", created on first need
// and kept until the process ends. QtWebEngine itself is loaded with the profile (see
// webview_module.h). UI thread only.

#include <QCoroTask>
#include <QString>

#include <functional>

class QWebEngineProfile;

namespace kavarin {

// The environment; none when it could not be created (logged, and webViewEnvironmentFailed()
// is then true). Concurrent calls share one creation; a call after a failure tries again.
QCoro::Task<QWebEngineProfile*> webViewEnvironment();
// The last creation failed: the web view cannot run on this machine.
bool webViewEnvironmentFailed();
// Why the last creation failed, for the user ("" when it did not, or said nothing).
QString webViewEnvironmentFailure();

// Makes the environment with the given user data folder (which exists); throws on failure.
using WebViewEnvironmentCreator = std::function<QCoro::Task<QWebEngineProfile*>(QString userDataDir)>;
// Replaces the creator and forgets the environment and the failure (tests); an empty one
// restores QtWebEngine's.
void setWebViewEnvironmentCreator(WebViewEnvironmentCreator creator);

}  // namespace kavarin

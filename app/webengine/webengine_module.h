#pragma once
// The plugin object of the QtWebEngine module: makes the web view's profile and views.

#include "appshell/webview_module.h"

namespace kavarin {

class WebEngineModuleImpl : public QObject, public WebEngineModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KAVARIN_WEBENGINE_MODULE_IID)
    Q_INTERFACES(kavarin::WebEngineModule)
public:
    QWebEngineProfile* createProfile(const QString& userDataDir, QObject* owner) override;
    WebView* createView(QWebEngineProfile* profile, QWidget* parent) override;
};

}  // namespace kavarin

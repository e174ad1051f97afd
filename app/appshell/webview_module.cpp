#include "appshell/webview_module.h"

#include "common/api_exceptions.h"
#include "platform/library_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace kavarin {

namespace {

// Beside the app library first (the build tree, an installed program), then beside the
// program.
QString moduleFile()
{
    const QString name = QStringLiteral(KAVARIN_WEBENGINE_MODULE_FILE);
    for (const QString& dir : {platform::appLibraryDir(), QCoreApplication::applicationDirPath()}) {
        if (!dir.isEmpty() && QFileInfo::exists(dir + QLatin1Char('/') + name))
            return QDir(dir).absoluteFilePath(name);
    }
    return {};
}

}  // namespace

WebEngineModule& webEngineModule()
{
    // Never unloaded: QtWebEngine cannot be taken out of a running process.
    static QPluginLoader* loader = nullptr;
    if (loader) {
        if (auto* module = qobject_cast<WebEngineModule*>(loader->instance()))
            return *module;
    }
    const QString file = moduleFile();
    if (file.isEmpty())
        throw AppException(QStringLiteral("找不到网页组件 ") + QStringLiteral(KAVARIN_WEBENGINE_MODULE_FILE));
    delete loader;
    loader = new QPluginLoader(file);
    QObject* root = loader->instance();
    auto* module = qobject_cast<WebEngineModule*>(root);
    if (!module) {
        const QString reason = root ? QStringLiteral("接口不符") : loader->errorString();
        throw AppException(QStringLiteral("网页组件加载失败：") + reason);
    }
    return *module;
}

}  // namespace kavarin

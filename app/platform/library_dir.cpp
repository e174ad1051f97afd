#include "platform/library_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPluginLoader>

namespace kavarin::platform {

QObject* moduleInstance(const QString& fileName, QString* whyNot)
{
    // Never unloaded: a module's libraries (QtWebEngine, the sound server's client) keep
    // threads of their own and cannot be taken out of a running process.
    // Kept on the heap and never destroyed, so the loaders stay reachable at exit.
    static auto* const loaders = new QHash<QString, QPluginLoader*>;
    if (QPluginLoader* loader = loaders->value(fileName)) {
        if (QObject* root = loader->instance())
            return root;
    }
    QString file;
    for (const QString& dir : {appLibraryDir(), QCoreApplication::applicationDirPath()}) {
        if (!dir.isEmpty() && QFileInfo::exists(dir + QLatin1Char('/') + fileName)) {
            file = QDir(dir).absoluteFilePath(fileName);
            break;
        }
    }
    if (file.isEmpty()) {
        *whyNot = QStringLiteral("找不到 ") + fileName;
        return nullptr;
    }
    delete loaders->take(fileName);
    auto* loader = new QPluginLoader(file);
    loaders->insert(fileName, loader);
    QObject* root = loader->instance();
    if (!root)
        *whyNot = loader->errorString();
    return root;
}

}  // namespace kavarin::platform

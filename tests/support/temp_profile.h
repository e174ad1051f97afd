#pragma once
// A temporary user profile for one test: USERPROFILE and HOME point at a fresh folder, and
// the kept data folder and configuration are forgotten before and after, so each test
// reads its own "config.json".

#include "support/scoped_env.h"

#include "settings/app_config.h"
#include "settings/app_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace kavarin::testing {

class TempProfile {
public:
    TempProfile()
        : profile_(std::make_unique<ScopedEnv>("USERPROFILE", dir_.path().toUtf8())),
          home_(std::make_unique<ScopedEnv>("HOME", dir_.path().toUtf8()))
    {
        AppPaths::resetForTesting();
        AppConfig::resetForTesting();
    }
    ~TempProfile()
    {
        AppPaths::resetForTesting();
        AppConfig::resetForTesting();
    }

    QString path() const { return dir_.path(); }
    QString dataDir() const { return dir_.path() + QStringLiteral("/.kavarin"); }
    QString dataFile(const QString& name) const { return dataDir() + QLatin1Char('/') + name; }

    void writeData(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(dataDir());
        QFile file(dataFile(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    QByteArray readData(const QString& name) const
    {
        QFile file(dataFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Points USERPROFILE at a file until the returned guard goes, so that the data folder
    // cannot be created; `path` is that file.
    struct BlockedProfile {
        QString path;
        std::unique_ptr<ScopedEnv> env;
    };
    BlockedProfile blockDataFolder() const
    {
        const QString file = dir_.path() + QStringLiteral("/profile-file");
        QFile(file).open(QIODevice::WriteOnly);
        return {file, std::make_unique<ScopedEnv>("USERPROFILE", file.toUtf8())};
    }

    // Writes {"backend_url": origin} and loads the configuration, as the program does at
    // start-up.
    void useBackend(const QString& origin) const
    {
        writeData(QStringLiteral("config.json"),
                  QJsonDocument(QJsonObject{{QStringLiteral("backend_url"), origin}}).toJson());
        AppConfig::load();
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<ScopedEnv> profile_;
    std::unique_ptr<ScopedEnv> home_;
};

}  // namespace kavarin::testing

/*
 * Reads the settings file into one shared state and answers from it, with values fixed at build
 * time behind the configured origins. readConfigFile() throws a separate message for each kind of
 * bad file, and load() turns them all into a log line. The getters for configured values go
 * through str(), so a missing or unusable value leads to the default in one way.
 */
#include "settings/app_config.h"

#include "common/api_exceptions.h"
#include "settings/app_paths.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#ifndef KAVARIN_BACKEND_ORIGIN
#error "KAVARIN_BACKEND_ORIGIN is set by the build (a CMake cache value)"
#endif
#ifndef KAVARIN_SITE_ORIGIN
#error "KAVARIN_SITE_ORIGIN is set by the build (a CMake cache value)"
#endif

namespace kavarin {

namespace {

struct ConfigState {
    QJsonObject data;
    bool loaded = false;
};

// A static inside the function is built on first use, so it does not depend on the initialisation
// order of other files.
ConfigState& state()
{
    static ConfigState s;
    return s;
}

QJsonObject readConfigFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("无法读取 %1：%2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Must be a QString and not auto: decode() converts only when its result is turned into one,
    // and hasError() means nothing before that.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw AppException(QStringLiteral("%1 不是有效的 UTF-8 文本").arg(path));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw AppException(QStringLiteral("%1 不是有效的 JSON：%2").arg(path, parseError.errorString()));
    if (!doc.isObject())
        throw AppException(QStringLiteral("%1 的顶层不是对象").arg(path));
    return doc.object();
}

}  // namespace

void AppConfig::load()
{
    ConfigState& s = state();
    if (s.loaded)
        return;
    try {
        const QString path = AppPaths::file(QStringLiteral("config.json"));
        // The assignment comes after a complete read, so a file that throws leaves the data empty,
        // never half filled.
        if (QFile::exists(path))
            s.data = readConfigFile(path);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("AppConfig 读取失败：") + errorText(e);
    }
    s.loaded = true;
}

bool AppConfig::isLoaded()
{
    return state().loaded;
}

std::optional<QString> AppConfig::str(const QString& key)
{
    // A missing key gives an undefined value, which is no string and so ends in nullopt like a
    // number would.
    const QJsonValue value = state().data.value(key);
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    return std::nullopt;
}

QString AppConfig::backendUrl()
{
    return str(QStringLiteral("backend_url")).value_or(builtInBackendUrl());
}

QString AppConfig::siteUrl()
{
    return str(QStringLiteral("site_url")).value_or(builtInSiteUrl());
}

QString AppConfig::volcTtsSpeaker()
{
    return str(QStringLiteral("volc_tts_speaker")).value_or(QStringLiteral("zh_female_cancan_uranus_bigtts"));
}

QString AppConfig::builtInBackendUrl()
{
    // QStringLiteral works on a literal at compile time, so the build has to define the macro with
    // its quotes.
    return QStringLiteral(KAVARIN_BACKEND_ORIGIN);
}

QString AppConfig::builtInSiteUrl()
{
    return QStringLiteral(KAVARIN_SITE_ORIGIN);
}

void AppConfig::resetForTesting()
{
    // Clears data and flag together, so the next load() reads again. The folder is kept
    // separately: a test that moves the profile also needs AppPaths::resetForTesting().
    state() = {};
}

}  // namespace kavarin

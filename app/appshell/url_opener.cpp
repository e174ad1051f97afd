/*
 * Hands an address to the system, or to a replacement opener, after checking its form and scheme.
 * openExternalUrl accepts web and weixin addresses; openWebAddress narrows that to web ones and
 * then goes through the same path.
 */
#include "appshell/url_opener.h"

#include <QDebug>
#include <QDesktopServices>

namespace kavarin {

namespace {

// Empty until setUrlOpener is called, and then QDesktopServices does the opening.
UrlOpener& opener()
{
    static UrlOpener current;
    return current;
}

// Returns false so that a caller can log and give up in one statement.
bool refuse(const QString& why)
{
    qDebug().noquote() << QStringLiteral("openExternalUrl 失败（已忽略）：") + why;
    return false;
}

}  // namespace

void setUrlOpener(UrlOpener replacement)
{
    opener() = std::move(replacement);
}

bool openExternalUrl(const QString& address)
{
    if (address.isEmpty())
        return false;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return refuse(QStringLiteral("地址无效"));
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // A list of permitted schemes: "file" is refused, and so is text without a scheme. Only web
    // addresses must also name a host.
    if (!web && scheme != QLatin1String("weixin"))
        return refuse(QStringLiteral("不打开这种地址（") + (scheme.isEmpty() ? QStringLiteral("无协议") : scheme) + u'）');
    if (web && url.host().isEmpty())
        return refuse(QStringLiteral("地址缺少主机名"));
    // The address goes as one argument to the handler, never through a command interpreter.
    const bool opened = opener() ? opener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        return refuse(QStringLiteral("系统没有能打开它的程序"));
    return true;
}

bool isWebAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool openWebAddress(const QString& address)
{
    // An empty address gives false without a log line, as in openExternalUrl.
    if (!isWebAddress(address))
        return address.isEmpty() ? false : refuse(QStringLiteral("只打开网页地址"));
    return openExternalUrl(address);
}

}  // namespace kavarin

#pragma once
// Opening an address with the system's default handler (notice links, WeChat's
// authorisation page in a browser, "weixin:" links). Only http, https and weixin addresses
// are handed over: a notice link or a web page's navigation comes from outside and must not
// open local files or start other programs. UI thread only.

#include <QString>
#include <QUrl>

#include <functional>

namespace kavarin {

// True when the address went to the default handler; false for an empty address, a refused
// one (logged) and a failure (logged).
bool openExternalUrl(const QString& address);

// True for an http or https address with a host: what a backend-given link may be.
bool isWebAddress(const QString& address);
// openExternalUrl for a web address only (links from the backend, WeChat's page); refuses
// "weixin:" too, which only a web page's navigation may hand over.
bool openWebAddress(const QString& address);

// What hands an admitted address to the system; gives false when it could not.
using UrlOpener = std::function<bool(const QUrl&)>;
// Replaces the system's opener (tests, so that no browser starts); an empty one restores it.
void setUrlOpener(UrlOpener opener);

}  // namespace kavarin

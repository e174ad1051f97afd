/*
 * Gets the support contact with one GET that carries no token and keeps a good answer in a state
 * held by shared pointer. A caller is answered from that state or joins the request in flight,
 * which fills it. Failures end in the built-in contact, which is returned without being stored.
 */
#include "backend/support_contact.h"

#include "common/api_exceptions.h"
#include "backend/backend_client.h"
#include "common/json_fields.h"

#include <QDebug>
#include <QJsonDocument>

namespace kavarin {

SupportInfo SupportInfo::builtIn()
{
    return {QStringLiteral(KAVARIN_SUPPORT_WECHAT), QString(), QString()};
}

SupportContactService& SupportContactService::instance()
{
    static SupportContactService service;
    return service;
}

QCoro::Task<SupportInfo> SupportContactService::fetch()
{
    // The coroutine's own reference keeps the state alive across the wait.
    const std::shared_ptr<State> state = state_;
    if (state->fetched) {
        // A copy: QCoro moves from an lvalue given to co_return.
        SupportInfo kept = *state->fetched;
        co_return kept;
    }
    // Made outside the co_await: GCC 12 may destroy a capturing temporary there twice.
    QCoro::Task<SupportInfo> joined = state->inFlight.join([state] { return request(state); });
    co_return co_await std::move(joined);
}

QCoro::Task<SupportInfo> SupportContactService::request(std::shared_ptr<State> state)
{
    try {
        BackendRequest get = BackendRequest::get(QStringLiteral("/api/kavarin/c/support"));
        get.withToken = false;
        const BackendReply reply = co_await BackendClient::send(std::move(get), BackendTimeouts::supportContact());
        if (reply.status != 200)
            co_return SupportInfo::builtIn();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(BackendClient::decodeUtf8(reply.body).toUtf8(), &error);
        // Thrown to the handler below so that it gets logged, while a wrong status or missing data
        // returns quietly.
        if (error.error != QJsonParseError::NoError)
            throw BackendReplyException(QStringLiteral("回复不是有效的 JSON：") + error.errorString());
        const QJsonValue data = doc.object().value(QStringLiteral("data"));
        if (!data.isObject())
            co_return SupportInfo::builtIn();
        const QJsonObject contact = data.toObject();
        // Starting from the built-in contact keeps the WeChat field filled: a reply with a blank
        // "wechat" and hours "9-18" gives the built-in contact with those hours, and that mix is
        // kept for the run.
        SupportInfo info = SupportInfo::builtIn();
        if (const QString wechat = json::text(contact, QStringLiteral("wechat")).value_or(QString()).trimmed(); !wechat.isEmpty())
            info.wechat = wechat;
        info.qrUrl = json::text(contact, QStringLiteral("qrUrl")).value_or(QString()).trimmed();
        info.hours = json::text(contact, QStringLiteral("hours")).value_or(QString()).trimmed();
        state->fetched = info;
        co_return info;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("拉人工支持渠道失败（用常量）：") + errorText(e);
    }
    co_return SupportInfo::builtIn();
}

}  // namespace kavarin

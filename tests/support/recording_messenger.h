/*
 * One handler per channel appends to a shared list of calls, then answers from a map that the test
 * may fill at any time before the call.
 */
#pragma once
// A messenger whose channels record every call and answer as the test says: no value by
// default, or a scripted result per method.

#include "platform/method_channel.h"

#include <QString>
#include <QVariantMap>

#include <map>
#include <vector>

namespace kavarin::testing {

struct RecordedCall {
    QString channel;
    QString method;
    QVariantMap arguments;
};

class RecordingMessenger : public platform::MethodMessenger {
public:
    explicit RecordingMessenger(std::vector<QString> channels = {QStringLiteral("kavarin/sound"), QStringLiteral("kavarin/file")})
    {
        for (const QString& channel : channels) {
            // The handler keeps `this`, so the messenger must stay at its address while calls can
            // arrive; the channel name is copied because the loop's reference ends.
            setHandler(channel, [this, channel](const platform::MethodCall& call, platform::MethodReply reply) {
                // Recorded before the answer, so calls answered with an error are listed too.
                calls.push_back({channel, call.method, call.arguments});
                const auto it = results.find(call.method);
                const platform::MethodResult result = it == results.end() ? platform::MethodResult{} : it->second;
                switch (result.kind) {
                case platform::MethodResult::Kind::value: reply.success(result.value); break;
                case platform::MethodResult::Kind::none: reply.success(); break;
                case platform::MethodResult::Kind::error: reply.error(result.errorCode, result.errorMessage); break;
                case platform::MethodResult::Kind::notImplemented: reply.notImplemented(); break;
                }
            });
        }
    }

    // In order of arrival across the channels, repeats kept.
    std::vector<QString> methods() const
    {
        std::vector<QString> names;
        for (const auto& call : calls)
            names.push_back(call.method);
        return names;
    }

    std::vector<RecordedCall> calls;
    // The channel plays no part in the lookup: one entry answers that method on both default
    // channels, every time it is called.
    std::map<QString, platform::MethodResult> results;  // by method name
};

}  // namespace kavarin::testing

#pragma once
// Connects a host channel handler to the app's messenger: the codec's argument map
// becomes plain values, and the handler's one reply becomes the app's reply.

#include "channel_types.h"
#include "platform/method_channel.h"

#include <QVariantMap>

namespace kavarin::host {

Args toArgs(const QVariantMap& map);

// The handler must outlive its registration (remove it with messenger.removeHandler).
void bindChannel(platform::MethodMessenger& messenger, const QString& channel, ChannelHandler* handler);

}  // namespace kavarin::host

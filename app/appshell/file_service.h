#pragma once
// The host's save and open dialogs for SGF records ("kavarin/file"): the chosen path, or
// none when the user cancels or anything fails. The caller reads or writes the file.

#include "platform/method_channel.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kavarin {

class FileService {
public:
    explicit FileService(platform::MethodMessenger* messenger = platform::appMessenger());

    QCoro::Task<std::optional<QString>> saveDialog(QString name);
    QCoro::Task<std::optional<QString>> openDialog();

private:
    QCoro::Task<std::optional<QString>> ask(QString method, QVariantMap arguments);

    platform::MethodChannel channel_;
};

}  // namespace kavarin

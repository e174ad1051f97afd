#pragma once
// The human support contact that the feedback and about dialogs show: a WeChat contact, the
// address of its QR code image and the service hours, fetched from the backend once per run,
// with the build's own contact standing in when the backend cannot give one. UI thread only.

#include "common/shared_task.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kavarin {

struct SupportInfo {
    QString wechat;  // never empty
    QString qrUrl;   // "" when none
    QString hours;   // "" when none

    // The build's own contact, without QR code or hours.
    static SupportInfo builtIn();
    friend bool operator==(const SupportInfo&, const SupportInfo&) = default;
};

class SupportContactService {
public:
    // The process-wide instance.
    static SupportContactService& instance();

    // The contact: the one fetched in this run, else the fetch in flight (one request for all
    // callers), else a new fetch. Never throws. Only a good reply is kept for the run; a
    // failure (logged) or a reply without contact data gives the built-in contact now and a
    // new request next time.
    QCoro::Task<SupportInfo> fetch();

private:
    struct State {
        std::optional<SupportInfo> fetched;
        SharedTask<SupportInfo> inFlight;
    };
    static QCoro::Task<SupportInfo> request(std::shared_ptr<State> state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kavarin

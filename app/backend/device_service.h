#pragma once
// The installation's stable random identity, the first-run marker, the machine's
// description, and the usage statistics (open report, events, engine timings). The
// statistics are fire and forget: nothing waits for them, nothing is retried, and no
// failure ever reaches the user. UI thread only.

#include "platform/device_info.h"
#include "backend/backend_client.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kavarin {

// Where the machine's description comes from; tests give their own.
struct DeviceFacts {
    std::function<int()> processorCount;
    std::function<platform::DeviceDetails()> details;  // may throw
    std::function<QString()> architecture;
    std::function<QString()> processorIdentifier;

    static DeviceFacts ofThisMachine();
};

// The hardware description; each value only when known. Sent in this order.
struct HardwareInfo {
    std::optional<int> cores;
    std::optional<QString> osVersion;
    std::optional<qint64> ramMb;
    std::optional<QString> arch;  // "x64" or "arm64"
    std::optional<QString> cpu;
};

class DeviceService {
public:
    // The process-wide instance.
    static DeviceService& instance();

    explicit DeviceService(DeviceFacts facts = DeviceFacts::ofThisMachine(),
                           BackendTimeouts reportTimeouts = BackendTimeouts::statistics());

    // Reads "device_id", or creates a new identity, stores it and writes the first-run
    // marker "fresh_install". Never throws; an identity exists afterwards (one that could
    // not be stored when the data folder fails).
    void init();

    // The identity (lower-case version-4 UUID), none until init().
    const std::optional<QString>& deviceId() const { return deviceId_; }
    // init() of this run created the identity.
    bool freshInstall() const { return freshInstall_; }

    // Whether "fresh_install" exists (the first-run question is not settled yet); a failure
    // to look is logged and gives false.
    bool isFreshInstall() const;
    // Deletes "fresh_install"; a failure is logged.
    void clearFreshInstall() const;

    // The hardware description, collected on first use and kept for the run.
    const HardwareInfo& hardware();
    // "平台 <platform> · 版本 1.2.2+132 · CPU … · 8 核 · 内存 16384MB · 系统 …"; each of
    // the last four only when known.
    QString describe();

    // POST "/api/kavarin/stat/open": identity, platform, version, then the hardware.
    // Never fails; completes when the report is done (callers need not wait).
    QCoro::Task<void> reportOpen();
    // POST "/api/kavarin/stat/event" without waiting; "payload" goes as the JSON text
    // of the given object (a string in the body).
    void reportEvent(QString event, std::optional<JsonBody> payload = std::nullopt);
    // POST "/api/kavarin/stat/perf" without waiting: an engine job's kind, visit budget
    // and duration.
    void reportPerf(QString kind, int visits, qint64 durationMs);

    // "arm64" for an architecture text containing "ARM", "x64" for "AMD64" or "X86"
    // (upper-cased), none otherwise.
    static std::optional<QString> archKey(const QString& architecture);
    // 16 bytes of the system's secure generator as a version-4 UUID in lower case.
    static QString newDeviceId();

private:
    // Sends one report unless there is no identity yet. Reads the service only before it
    // starts, so the service need not outlive the report.
    QCoro::Task<void> report(QString path, JsonBody body) const;

    DeviceFacts facts_;
    BackendTimeouts reportTimeouts_;
    std::optional<QString> deviceId_;
    bool freshInstall_ = false;
    std::optional<HardwareInfo> hardware_;
};

}  // namespace kavarin

/*
 * Keeps the installation's identity in a small data file, gathers what can be learned of the
 * machine, and turns both into JSON bodies posted to the statistics endpoints. init() has to run
 * before a report can go out: until it has set an identity, report() drops what it is given. The
 * public report methods build their bodies at once and hand them to report(), which passes them on
 * to the free coroutine sendReport(), where a failure ends as a log line. describe() and
 * reportOpen() share one hardware description, and whichever asks first pays for collecting it.
 */
#include "backend/device_service.h"

#include "platform/platform_paths.h"
#include "common/api_exceptions.h"
#include "settings/app_paths.h"
#include "settings/app_version.h"
#include "common/data_files.h"
#include "common/fire_and_forget.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <array>

namespace kavarin {

namespace {

// Without noquote(), qDebug() would print the QString inside quotation marks.
void log(const QString& line)
{
    qDebug().noquote() << line;
}

// The arguments are taken by value: while the coroutine is suspended in the request, the caller's
// own variables may already be gone.
QCoro::Task<void> sendReport(QString path, QByteArray body, BackendTimeouts timeouts)
{
    // Ending exceptions here is what lets reportOpen() be awaited without a handler around it.
    try {
        BackendRequest request;
        request.method = "POST";
        request.path = path;
        request.body = std::move(body);
        // Neither the status nor the envelope matters: a report that got any reply is done.
        (void)co_await BackendClient::send(std::move(request), timeouts);
    } catch (const std::exception& e) {
        log(QStringLiteral("DeviceService 上报失败（已忽略）") + path + QStringLiteral("：") + errorText(e));
    }
}

}  // namespace

DeviceFacts DeviceFacts::ofThisMachine()
{
    // Stores the functions without calling them. They run when hardware() is first asked, so
    // making the service probes nothing.
    return {
        .processorCount = platform::processorCount,
        .details = platform::deviceDetails,
        .architecture = platform::processorArchitecture,
        .processorIdentifier = platform::processorIdentifier,
    };
}

DeviceService& DeviceService::instance()
{
    // Built by the first call with the default facts and timeouts; it still has no identity until
    // init() is called on it.
    static DeviceService service;
    return service;
}

DeviceService::DeviceService(DeviceFacts facts, BackendTimeouts reportTimeouts)
    : facts_(std::move(facts)), reportTimeouts_(reportTimeouts)
{
}

void DeviceService::init()
{
    try {
        const QString idPath = AppPaths::file(QStringLiteral("device_id"));
        if (QFile::exists(idPath)) {
            // A file with nothing but white space counts as no identity, and a new one is made
            // below.
            const QString id = QString::fromUtf8(readDataFile(idPath)).trimmed();
            if (!id.isEmpty()) {
                deviceId_ = id;
                return;
            }
        }
        // The marker is written before the identity. Should the program end between the two
        // writes, the next start finds no "device_id" and comes through here again. In the other
        // order it would find the identity and return early, and the marker would never be
        // written.
        freshInstall_ = true;
        // Each write has its own handler, so a failure of one skips neither the other nor the use
        // of the new id in this run.
        try {
            writeDataFile(AppPaths::file(QStringLiteral("fresh_install")), "1");
        } catch (const std::exception& e) {
            log(QStringLiteral("DeviceService 写 fresh_install 失败：") + errorText(e));
        }
        const QString id = newDeviceId();
        try {
            writeDataFile(AppPaths::file(QStringLiteral("device_id")), id.toUtf8());
        } catch (const std::exception& e) {
            log(QStringLiteral("DeviceService 写 device_id 失败：") + errorText(e));
        }
        deviceId_ = id;
    } catch (const std::exception& e) {
        log(QStringLiteral("DeviceService.init 失败：") + errorText(e));
        // Reached, for instance, when an existing "device_id" cannot be read. That may well be an
        // old installation, so the random id is not stored and the run does not count as a fresh
        // one.
        if (!deviceId_) {
            deviceId_ = newDeviceId();
            freshInstall_ = false;
        }
    }
}

bool DeviceService::isFreshInstall() const
{
    // Asks the disk, not freshInstall_: the marker outlives the run, so the answer stays true over
    // restarts until clearFreshInstall() deletes the file.
    try {
        return QFile::exists(AppPaths::file(QStringLiteral("fresh_install")));
    } catch (const std::exception& e) {
        log(QStringLiteral("DeviceService 读 fresh_install 失败：") + errorText(e));
        return false;
    }
}

void DeviceService::clearFreshInstall() const
{
    try {
        removeDataFile(AppPaths::file(QStringLiteral("fresh_install")));
    } catch (const std::exception& e) {
        log(QStringLiteral("DeviceService 清 fresh_install 失败：") + errorText(e));
    }
}

const HardwareInfo& DeviceService::hardware()
{
    if (hardware_)
        return *hardware_;
    HardwareInfo info;
    try {
        // The plain count is the fallback for the details below. With 8 from here, details.cores
        // of 6 replaces it, while 0 or an exception leaves the 8.
        if (const int count = facts_.processorCount(); count > 0)
            info.cores = count;
        // A handler of its own, so that failing details still let the architecture and the
        // processor text be filled in.
        try {
            const platform::DeviceDetails details = facts_.details();
            if (!details.productName.isEmpty())
                info.osVersion = details.productName;
            if (details.cores > 0)
                info.cores = details.cores;
            if (details.memoryMb > 0)
                info.ramMb = details.memoryMb;
        } catch (const std::exception& e) {
            log(QStringLiteral("DeviceService windowsInfo 失败（已忽略）：") + errorText(e));
        }
        info.arch = archKey(facts_.architecture());
        if (const QString cpu = facts_.processorIdentifier(); !cpu.isEmpty())
            info.cpu = cpu;
    } catch (const std::exception& e) {
        log(QStringLiteral("DeviceService 采集硬件失败（已忽略）：") + errorText(e));
    }
    // Stored after a failure too, with whatever was filled in by then, so the sources are not
    // asked again in this run. The value is not assigned a second time, which keeps the returned
    // reference good as long as the service lives.
    hardware_ = info;
    return *hardware_;
}

QString DeviceService::describe()
{
    const HardwareInfo& info = hardware();
    QStringList parts{QStringLiteral("平台 ") + appPlatform(), QStringLiteral("版本 ") + appVersionText()};
    if (info.cpu)
        parts << QStringLiteral("CPU ") + *info.cpu;
    if (info.cores)
        parts << QString::number(*info.cores) + QStringLiteral(" 核");
    if (info.ramMb)
        parts << QStringLiteral("内存 ") + QString::number(*info.ramMb) + QStringLiteral("MB");
    if (info.osVersion)
        parts << QStringLiteral("系统 ") + *info.osVersion;
    return parts.join(QStringLiteral(" · "));
}

// Not a coroutine itself: the body is complete before report() is called, and the task handed back
// is the one report() gives.
QCoro::Task<void> DeviceService::reportOpen()
{
    JsonBody body;
    // The empty text is not sent, since report() drops the body while deviceId_ is unset.
    body.add(QStringLiteral("deviceId"), deviceId_.value_or(QString()))
        .add(QStringLiteral("platform"), appPlatform())
        .add(QStringLiteral("appVersion"), appVersionText());
    const HardwareInfo& info = hardware();
    body.addIf(QStringLiteral("cores"), info.cores)
        .addIf(QStringLiteral("osVersion"), info.osVersion)
        .addIf(QStringLiteral("ramMb"), info.ramMb)
        .addIf(QStringLiteral("arch"), info.arch)
        .addIf(QStringLiteral("cpu"), info.cpu);
    return report(QStringLiteral("/api/kavarin/stat/open"), std::move(body));
}

void DeviceService::reportEvent(QString event, std::optional<JsonBody> payload)
{
    JsonBody body;
    body.add(QStringLiteral("deviceId"), deviceId_.value_or(QString())).add(QStringLiteral("event"), event);
    // The payload is nested as text: {"a":1} travels as the string "{\"a\":1}", which the receiver
    // has to parse a second time. Without a payload the key is absent.
    if (payload)
        body.add(QStringLiteral("payload"), QString::fromUtf8(payload->toJson()));
    fireAndForget(report(QStringLiteral("/api/kavarin/stat/event"), std::move(body)),
                  QStringLiteral("DeviceService.reportEvent "));
}

void DeviceService::reportPerf(QString kind, int visits, qint64 durationMs)
{
    JsonBody body;
    body.add(QStringLiteral("deviceId"), deviceId_.value_or(QString()))
        .add(QStringLiteral("kind"), kind)
        .add(QStringLiteral("visits"), visits)
        .add(QStringLiteral("durationMs"), durationMs);
    fireAndForget(report(QStringLiteral("/api/kavarin/stat/perf"), std::move(body)),
                  QStringLiteral("DeviceService.reportPerf "));
}

QCoro::Task<void> DeviceService::report(QString path, JsonBody body) const
{
    // An empty task that completes at once lets callers await or launch it like a real report. The
    // lambda captures nothing, so the task does not depend on the closure, which is gone after
    // this statement.
    if (!deviceId_)
        return []() -> QCoro::Task<void> { co_return; }();
    return sendReport(std::move(path), body.toJson(), reportTimeouts_);
}

std::optional<QString> DeviceService::archKey(const QString& architecture)
{
    // The text is searched, not compared: "ARM64" gives "arm64" and "x86_64" gives "x64", while
    // "aarch64" holds none of the three pieces and gives none.
    const QString upper = architecture.toUpper();
    if (upper.contains(QLatin1String("ARM")))
        return QStringLiteral("arm64");
    if (upper.contains(QLatin1String("AMD64")) || upper.contains(QLatin1String("X86")))
        return QStringLiteral("x64");
    return std::nullopt;
}

QString DeviceService::newDeviceId()
{
    // Four 32-bit words are exactly the 16 bytes of a UUID.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), 16);
    // Sets the version in the upper half of byte 6 and keeps the random lower half: 0xAB becomes
    // 0x4B, so the third group starts with 4.
    bytes[6] = static_cast<char>((static_cast<quint8>(bytes[6]) & 0x0F) | 0x40);
    // Sets the two top bits of byte 8 to the variant 10: 0xFF becomes 0xBF, so the fourth group
    // starts with 8, 9, a or b.
    bytes[8] = static_cast<char>((static_cast<quint8>(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    // The 32 digits are cut 8-4-4-4-12. Byte 6 is digits 12 and 13 and byte 8 is digits 16 and 17,
    // the starts of the third and fourth groups.
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

}  // namespace kavarin

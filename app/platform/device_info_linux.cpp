/*
 * Gathers the machine's details from sysinfo(), sysconf(), Qt and /proc/cpuinfo. A failing
 * sysinfo() throws, while an unknown core count becomes 0 and an unreadable model name an empty
 * text.
 */
#include "platform/device_info.h"

#include <QFile>
#include <QSysInfo>

#include <stdexcept>

#include <sys/sysinfo.h>
#include <unistd.h>

namespace kavarin::platform {

DeviceDetails deviceDetails()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        throw std::runtime_error("sysinfo() failed");
    DeviceDetails details;
    details.productName = QSysInfo::prettyProductName() + QStringLiteral("; kernel ") + QSysInfo::kernelVersion();
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf() gives -1 on failure, which becomes 0 here.
    details.cores = online > 0 ? static_cast<int>(online) : 0;
    // totalram counts units of mem_unit bytes, and the cast makes the product 64-bit. For example,
    // 4194304 units of 4096 bytes give 16384 MB.
    details.memoryMb = static_cast<qint64>(info.totalram) * info.mem_unit / (1024 * 1024);
    return details;
}

QString processorArchitecture()
{
    return QSysInfo::currentCpuArchitecture();
}

QString processorIdentifier()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // /proc files report no size, so read line by line until the first model name.
    while (!cpuinfo.atEnd()) {
        const QByteArray line = cpuinfo.readLine();
        if (line.startsWith("model name")) {
            const qsizetype colon = line.indexOf(':');
            // Trimming also drops the line's newline.
            if (colon >= 0)
                return QString::fromUtf8(line.mid(colon + 1)).trimmed();
        }
    }
    return {};
}

}  // namespace kavarin::platform

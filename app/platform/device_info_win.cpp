/*
 * Takes the product name from the registry, cores and memory from the Win32 API, and the processor
 * texts from environment variables. A failed memory query throws; a variable that is not set gives
 * an empty text.
 */
#include "platform/device_info.h"

#include <QSettings>
#include <QSysInfo>

#include <stdexcept>
#include <string>

#include <windows.h>

namespace kavarin::platform {

DeviceDetails deviceDetails()
{
    DeviceDetails details;
    // The product name as Windows itself shows it ("Windows 10 Pro"); Qt's text otherwise.
    const QSettings current(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                            QSettings::NativeFormat);
    details.productName = current.value(QStringLiteral("ProductName")).toString();
    if (details.productName.isEmpty())
        details.productName = QSysInfo::prettyProductName();

    SYSTEM_INFO system{};
    // The native variant describes the real machine even to a 32-bit process under WOW64.
    GetNativeSystemInfo(&system);
    details.cores = static_cast<int>(system.dwNumberOfProcessors);

    MEMORYSTATUSEX memory{};
    // GlobalMemoryStatusEx fails unless dwLength holds the structure's size beforehand.
    memory.dwLength = sizeof(memory);
    if (!GlobalMemoryStatusEx(&memory))
        throw std::runtime_error("GlobalMemoryStatusEx failed with error " + std::to_string(GetLastError()));
    // Rounds down: 17000000000 bytes give 16212 MB.
    details.memoryMb = static_cast<qint64>(memory.ullTotalPhys / (1024 * 1024));
    return details;
}

QString processorArchitecture()
{
    if (qEnvironmentVariableIsSet("PROCESSOR_ARCHITECTURE"))
        return qEnvironmentVariable("PROCESSOR_ARCHITECTURE");
    return qEnvironmentVariable("PROCESSOR_ARCHITEW6432");
}

QString processorIdentifier()
{
    return qEnvironmentVariable("PROCESSOR_IDENTIFIER");
}

}  // namespace kavarin::platform

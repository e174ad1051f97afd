#pragma once
// What the machine is, for the usage statistics and the diagnostics: the operating
// system's product name, the processor cores, the physical memory, and the processor's
// architecture and identifier texts.

#include <QString>

namespace kavarin::platform {

struct DeviceDetails {
    QString productName;  // "" when unknown
    int cores = 0;        // logical processors; 0 when unknown
    qint64 memoryMb = 0;  // physical memory in MB; 0 when unknown
};

// Throws std::runtime_error when the system cannot be asked.
DeviceDetails deviceDetails();

// Windows: "PROCESSOR_ARCHITECTURE", or "PROCESSOR_ARCHITEW6432" when that is not set
// ("AMD64", "ARM64", "x86"); elsewhere the kernel's ("x86_64", "arm64", "i386").
// "" when unknown.
QString processorArchitecture();

// Windows: "PROCESSOR_IDENTIFIER"; elsewhere the kernel's processor model name.
// "" when unknown.
QString processorIdentifier();

}  // namespace kavarin::platform

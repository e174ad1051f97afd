#include "engine/engine_launch.h"

#include <QProcess>

#include <unistd.h>

namespace kavarin {

void setEngineNiceness(QProcess& process, int niceness)
{
    if (niceness <= 0) {
        process.setChildProcessModifier({});
        return;
    }
    // Runs in the child between fork and exec, so only a system call: a failure leaves the
    // engine at the program's priority, which is how it ran before.
    process.setChildProcessModifier([niceness] { (void)::nice(niceness); });
}

}  // namespace kavarin

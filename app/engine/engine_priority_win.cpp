#include "engine/engine_launch.h"

namespace kavarin {

void setEngineNiceness(QProcess&, int)
{
    // The engine runs at the program's priority class here.
}

}  // namespace kavarin

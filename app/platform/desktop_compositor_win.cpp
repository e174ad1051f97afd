#include "platform/desktop_compositor.h"

namespace kavarin::platform {

// Windows has composited every desktop since Windows 8.
bool desktopComposites()
{
    return true;
}

}  // namespace kavarin::platform

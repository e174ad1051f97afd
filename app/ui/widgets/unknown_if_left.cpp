#include "ui/widgets/unknown_if_left.h"

#include "ui/widgets/app_toast.h"

namespace kavarin {

UnknownIfLeft::~UnknownIfLeft()
{
    // The request ended with the dialog still open: its own outcome is what the user sees.
    if (!alive_)
        showAppToast(text_, AppToastKind::info);
}

}  // namespace kavarin

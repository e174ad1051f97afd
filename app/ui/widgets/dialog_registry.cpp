/*
 * Keeps the list of dialog classes in a function-local static, so registrations from other source
 * files' static initialisers find it already built, whichever runs first.
 */
#include "ui/widgets/dialog_registry.h"

namespace kavarin {

namespace {

std::vector<RegisteredDialog>& registry()
{
    static std::vector<RegisteredDialog> all;
    return all;
}

}  // namespace

const std::vector<RegisteredDialog>& registeredDialogs()
{
    return registry();
}

detail::DialogRegistration::DialogRegistration(const char* className, std::vector<DialogRequest> requests)
{
    registry().push_back({QString::fromLatin1(className), std::move(requests)});
}

}  // namespace kavarin

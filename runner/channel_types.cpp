/*
 * Looks an argument up by key and asks the variant for the expected type, so a missing key and a
 * wrong type both end in the default.
 */
#include "channel_types.h"

namespace kavarin::host {

std::string stringArgument(const Args& args, std::string_view key)
{
    const auto it = args.find(key);
    if (it == args.end())
        return {};
    if (const auto* text = std::get_if<std::string>(&it->second))
        return *text;
    return {};
}

double doubleArgument(const Args& args, std::string_view key, double fallback)
{
    const auto it = args.find(key);
    if (it == args.end())
        return fallback;
    if (const auto* d = std::get_if<double>(&it->second))
        return *d;
    if (const auto* i = std::get_if<std::int32_t>(&it->second))
        return *i;
    // Beyond 2^53 a 64-bit integer may round to a nearby double.
    if (const auto* l = std::get_if<std::int64_t>(&it->second))
        return static_cast<double>(*l);
    return fallback;
}

}  // namespace kavarin::host

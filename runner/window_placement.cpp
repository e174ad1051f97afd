/*
 * Computes the window's starting rectangle and smallest client area, taking physical pixels in and
 * giving logical units out. The client size is first limited by the work area, then raised to the
 * minimum, and only then is the frame added back and the window centred horizontally.
 */
#include "window_placement.h"

#include <algorithm>

namespace kavarin::host {

namespace {

double scaleOf(const PlacementInput& input)
{
    // 144 dpi gives 1.5; a dpi of zero or less counts as 96, which keeps the later divisions
    // valid.
    return input.dpi > 0 ? input.dpi / 96.0 : 1.0;
}

}  // namespace

Size minimumClientSize(const PlacementInput& input)
{
    if (!input.workArea)
        return kMinimumClientSize;
    const double s = scaleOf(input);
    const WorkArea& work = *input.workArea;
    // A work area 1200 wide with a frame of 30 at 144 dpi leaves 1170 / 1.5 = 780, which replaces
    // 900 as the minimum. The lower bound of 1 covers a frame larger than the work area.
    const int roomW = static_cast<int>((work.width - input.frameWidth) / s);
    const int roomH = static_cast<int>((work.height - input.frameHeight) / s);
    return {std::clamp(roomW, 1, kMinimumClientSize.width), std::clamp(roomH, 1, kMinimumClientSize.height)};
}

Placement computePlacement(const PlacementInput& input)
{
    Placement p;
    const double s = scaleOf(input);
    const double frameW = input.frameWidth / s;
    const double frameH = input.frameHeight / s;
    if (!input.workArea) {
        p.clientWidth = static_cast<int>(p.width - frameW);
        p.clientHeight = static_cast<int>(p.height - frameH);
        return p;
    }
    const WorkArea& work = *input.workArea;
    const Size minimum = minimumClientSize(input);
    double clientH = std::min(940.0, (work.height - input.frameHeight) / s);
    // The width follows the height: 940 - 92 + 600 = 1448, if the screen has room.
    double clientW = std::min(clientH - 92 + 600, (work.width - input.frameWidth) / s);
    // The window never starts below its minimum; the minimum itself gives way to the screen.
    clientH = std::max(clientH, static_cast<double>(minimum.height));
    clientW = std::max(clientW, static_cast<double>(minimum.width));
    p.width = static_cast<int>(clientW + frameW);
    p.height = static_cast<int>(frameH + clientH);
    p.clientWidth = static_cast<int>(clientW);
    p.clientHeight = static_cast<int>(clientH);
    // p.width is logical, so it is scaled up before centring: 1464 wide in 1920 pixels at 96 dpi
    // gives x = 228.
    p.x = static_cast<int>((work.left + (work.width - p.width * s) * 0.5) / s);
    p.y = static_cast<int>(work.top / s);
    return p;
}

}  // namespace kavarin::host

#pragma once
// Where the main window starts: centred at the top of the work area, as tall as 940
// logical units allow, never below its minimum size unless the screen itself is smaller.
// Pure arithmetic, shared by every platform.

#include <optional>

namespace kavarin::host {

struct WorkArea {  // physical pixels
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct PlacementInput {
    std::optional<WorkArea> workArea;  // none when the system cannot tell
    double dpi = 96;                   // of the primary monitor
    int frameWidth = 0;                // window frame around the client area, physical pixels
    int frameHeight = 0;
};

// Logical units (96 per inch).
struct Placement {
    int x = 10;            // the frame's top-left corner
    int y = 10;
    int width = 1280;      // the whole window, frame included
    int height = 720;
    int clientWidth = 0;   // the client area
    int clientHeight = 0;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(Size, Size) = default;
};

constexpr Size kMinimumClientSize{900, 680};

Placement computePlacement(const PlacementInput& input);

// The smallest client area the user may drag the window to: 900 × 680, or the work
// area's client room where that is smaller.
Size minimumClientSize(const PlacementInput& input);

}  // namespace kavarin::host

#pragma once
// Whether the desktop composites windows: a translucent window shows through only where
// something composites it; elsewhere (a bare X server, no compositing manager) its
// transparent parts turn black.

namespace kavarin::platform {

bool desktopComposites();

}  // namespace kavarin::platform

#pragma once
// Small pieces shared by the screens and dialogs.

#include <QMargins>

#include <optional>

class QWidget;

namespace kavarin {

// The common rounded frame (#F1F0EC, radius 10) around a drop-down selector: the given
// width (the child's natural width when none) and padding (12 across, 4 down when none).
// The frame takes the child.
QWidget* dropdownBox(QWidget* child, std::optional<int> width = std::nullopt, std::optional<QMargins> padding = std::nullopt);

}  // namespace kavarin

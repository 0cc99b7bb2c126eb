#pragma once

#include <optional>

namespace core {

// Sizes of the adaptive modal: a centred dialog on windows 600 wide or more, else a floating sheet.
namespace ModalLayout {
inline constexpr double wideFrom = 600;

bool opensAsDialog(double windowWidth);
// The bottom clearance kept free for the shell: the larger of the caller's and the scope's, never negative.
double clearance(std::optional<double> requested, std::optional<double> scopeClearance);

struct Window {
    double width = 0;
    double height = 0;
    double topPadding = 0;
    double bottomPadding = 0;
    double keyboardInset = 0;
};

struct Sheet {
    double bottomPad;
    double maxHeight;
    double maxWidth;
    double side;
};
Sheet sheet(const Window &w, double shellClearance, double maxHeightFactor = 0.96, double maxWidth = 720);
// The dialog form's greatest content height.
double dialogContentMaxHeight(const Window &w, double clearance, double maxHeightFactor = 0.96);
}

} // namespace core
 // namespace ModalLayout

#pragma once
// The timer intervals of the dialogs, in one place so that tests can shorten them. A
// dialog reads the value when it starts the timer; tests set them before opening one and
// put them back with resetDialogIntervals().

#include <chrono>

namespace kavarin {

struct DialogIntervals {
    std::chrono::milliseconds codeTick{1000};    // one step of a code button's countdown
    std::chrono::milliseconds qrPoll{2000};      // polling a QR sign-in or binding
    std::chrono::milliseconds pageLoad{15000};   // an embedded page that has not loaded
    std::chrono::milliseconds markRead{5000};    // a notice shown long enough to count as read
    std::chrono::milliseconds waitShown{400};    // a wait longer than this shows itself (wait_card.h)
};

DialogIntervals& dialogIntervals();
void resetDialogIntervals();

}  // namespace kavarin

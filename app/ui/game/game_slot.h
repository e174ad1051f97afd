#pragma once
// The places of the game screen that later screens fill (GamePage::setSlotWidget), some of
// them inside the AI area.

namespace kavarin {

enum class GameSlot {
    header,         // above the banner (not in focus mode)
    leftColumn,     // the wide layout's 240-px column
    leftRail,       // its 72-px rail
    studyPanel,     // the AI area in study mode (not in the drawer)
    reviewPanel,    // the AI area during review
    chatPanel,      // the AI area otherwise
    narrowStatus,   // the narrow layout's top bar
    actionBar,      // the narrow layout's bottom bar
};

}  // namespace kavarin

// The game page's controls: the header, the left column and rail, the portrait bars and
// the study panel in their slots, the flows their buttons start, and the settings dialog
// that the left column makes redundant.
#include "ui/game/game_page.h"

#include "backend/device_service.h"
#include "common/fire_and_forget.h"
#include "ui/game/control_cards.h"
#include "ui/game/game_settings_dialog.h"
#include "ui/game/header_bar.h"
#include "ui/game/game_flows.h"
#include "ui/game/study_panel.h"

#include <QDebug>
#include <QStackedWidget>

namespace kavarin {

void GamePage::installControls()
{
    setSlotWidget(GameSlot::header, new HeaderBar(*this));
    // The left column and its rail are made when the wide page first shows them (a narrow
    // window never does); once made, the rail follows the game while folded away.
    setLazySlotWidget(GameSlot::leftColumn, [this] { return new LeftColumn(*this); });
    setLazySlotWidget(GameSlot::leftRail, [this] {
        leftRail_ = new LeftRail(*this);
        return leftRail_;
    });
    setLazySlotWidget(GameSlot::narrowStatus, [this] { return new PortraitStatusBar(*this); });
    setLazySlotWidget(GameSlot::actionBar, [this] { return new PortraitActionBar(*this); });
    setLazySlotWidget(GameSlot::studyPanel, [this] {
        studyForms_ = new QStackedWidget;
        studyForms_->setObjectName(QStringLiteral("studyForms"));
        studyForms_->addWidget(new StudyPanel(*c_, false));
        studyForms_->addWidget(new StudyPanel(*c_, true));
        return studyForms_;
    });

    setFlow(ScreenFlow::gameSettings, [this] { showGameSettings(*c_, this, settingsDialog_); });
    setFlow(ScreenFlow::showResult, [this] { emit showResultRequested(); });
    // The result, judging, review entry, history and files.
    (new GameFlows(*this))->install();
}

void GamePage::runFlow(ScreenFlow flow)
{
    const auto it = flows_.find(flow);
    if (it != flows_.end() && it->second)
        it->second();
}

GameSettingsDialog* GamePage::settingsDialog() const
{
    return settingsDialog_;
}

void GamePage::showWideControls(const WideLayout& w)
{
    // Placing the controls lays the page out before all of them exist.
    if (leftRail_)
        leftRail_->setShowUnfold(w.railShowsUnfold);
    if (w.closesSettingsDialog)
        dismissSettingsIfRedundant(settingsDialog_);
    showStudyForm(false);
}

void GamePage::showStudyForm(bool twoColumn)
{
    if (studyForms_)
        studyForms_->setCurrentIndex(twoColumn ? 1 : 0);
}

}  // namespace kavarin

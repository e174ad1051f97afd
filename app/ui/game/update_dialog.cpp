/*
 * Shows an update check and its outcome in a single dialog. installUpdateDialogs() registers a
 * factory with AppcastUpdater; a presenter made by it opens an UpdateDialog in checking() and
 * forwards the later result to it. The dialog moves between phases through setPhase(), which alone
 * decides the texts, the visible buttons and the default button. checking() has to come first:
 * without a dialog the outcome calls do nothing.
 */
#include "ui/game/update_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "appshell/url_opener.h"
#include "common/fire_and_forget.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/spinner.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// One check's dialog: opened when the check begins, told its outcome unless the user has
// closed it meanwhile.
class DialogPresenter : public UpdatePresenter {
public:
    void checking() override
    {
        dialog_ = new UpdateDialog;
        // The dialog is a parameter, not a capture: a coroutine copies its parameters into its
        // frame, while captures live in the lambda object, a temporary that is gone after this
        // statement. The QPointer also turns null if the dialog is deleted before the body looks
        // at it.
        fireAndForget([](QPointer<UpdateDialog> dialog) -> QCoro::Task<void> {
            if (dialog)
                co_await showModalAccepted(dialog);
        }(dialog_),
                      QStringLiteral("检查更新"));
    }
    void upToDate(const QString& version) override
    {
        if (open())
            dialog_->showUpToDate(version);
    }
    void newerAvailable(const platform::UpdateOffer& offer) override
    {
        if (open())
            dialog_->showNewer(offer);
    }
    void failed(const QString& reason) override
    {
        if (open())
            dialog_->showFailure(reason);
    }

    // The dialog's own: leaving it while it checks ends the read of the feed.
    std::shared_ptr<BackendAbort> abort() const override { return dialog_ ? dialog_->requestAbort() : nullptr; }

private:
    // A non-null pointer alone isn't enough; the dialog must also report liveness, otherwise the
    // outcome is dropped.
    bool open() const { return dialog_ && bool(dialog_->liveness()); }

    QPointer<UpdateDialog> dialog_;
};

}  // namespace

// Creates every widget up front and enters the checking phase last, because setPhase() touches all
// of them. Later phases only change texts and visibility.
UpdateDialog::UpdateDialog(QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("updateDialog"));
    setCardMaxWidth(360);
    addTitleRow(this, DialogIcon::none, QStringLiteral("检查更新"));
    // This local hides the card() method, hence the explicit this->card() further down.
    QVBoxLayout* card = cardLayout();
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    spinner_ = new Spinner(18, dialogColors::accent, this->card());
    spinner_->setObjectName(QStringLiteral("updateSpinner"));
    top->addWidget(spinner_, 0, Qt::AlignVCenter);
    headline_ = new QLabel(this->card());
    headline_->setObjectName(QStringLiteral("updateHeadline"));
    headline_->setWordWrap(true);
    headline_->setStyleSheet(QStringLiteral("color: #1F2420; font-size: 16px; font-weight: 600;"));
    top->addWidget(headline_, 1);
    card->addLayout(top);
    detail_ = new QLabel(this->card());
    detail_->setObjectName(QStringLiteral("updateDetail"));
    detail_->setWordWrap(true);
    // A QLabel guesses the format by default, so a reason or address containing tags would be
    // rendered as markup instead of shown literally.
    detail_->setTextFormat(Qt::PlainText);
    // The reason a check failed is what the user reports.
    makeTextSelectable(detail_);
    detail_->setStyleSheet(QStringLiteral("color: #3F4440; font-size: 14px;"));
    card->addWidget(detail_);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    later_ = makeLinkButton(QString(), this->card());
    later_->setObjectName(QStringLiteral("updateLater"));
    connect(later_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(later_);
    primary_ = new BusyButton(QString(), this->card());
    primary_->setObjectName(QStringLiteral("updatePrimary"));
    primary_->setMinimumWidth(96);
    // The phase is read at the click, not at connection time. After a failed openDownload() the
    // phase is failed, so the same button then closes the dialog.
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (phase_ == Phase::newer)
            openDownload();
        else
            accept();
    });
    actions->addWidget(primary_);
    card->addLayout(actions);
    setPhase(Phase::checking, QStringLiteral("正在检查更新…"), QString());
}

// Checking shows the spinner and 取消 alone, newer shows both buttons, and upToDate and failed show
// only 知道了. An empty detail hides its label so that it takes no room.
void UpdateDialog::setPhase(Phase phase, const QString& headline, const QString& detail)
{
    phase_ = phase;
    spinner_->setVisible(phase == Phase::checking);
    headline_->setText(headline);
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
    later_->setText(phase == Phase::checking ? QStringLiteral("取消") : QStringLiteral("以后再说"));
    later_->setVisible(phase == Phase::checking || phase == Phase::newer);
    primary_->setVisible(phase != Phase::checking);
    primary_->setLabel(phase == Phase::newer ? QStringLiteral("前往下载") : QStringLiteral("知道了"));
    // Enter takes the step the dialog offers; while checking it leaves.
    QPushButton* first = phase == Phase::checking ? later_ : primary_;
    // The button chosen is one that its phase shows, so the default and the focus never land on a
    // hidden button.
    first->setDefault(true);
    first->setFocus();
}

void UpdateDialog::showUpToDate(const QString& version)
{
    setPhase(Phase::upToDate, QStringLiteral("已是最新版本"), QStringLiteral("当前版本 ") + version + QStringLiteral(" 已是最新版本。"));
}

void UpdateDialog::showNewer(const platform::UpdateOffer& offer)
{
    // Stored before the phase changes, since the newer phase is what makes the primary button use
    // it.
    downloadUrl_ = offer.downloadUrl;
    setPhase(Phase::newer, QStringLiteral("发现新版本 ") + offer.version,
         QStringLiteral("可以在浏览器里打开它的下载页面。"));
}

void UpdateDialog::showFailure(const QString& reason)
{
    setPhase(Phase::failed, QStringLiteral("暂时无法检查更新"), reason);
}

QString UpdateDialog::headline() const { return headline_->text(); }
// isHidden() reflects only the label's own setting; isVisible() would also be false while the
// dialog itself isn't on screen.
QString UpdateDialog::detail() const { return detail_->isHidden() ? QString() : detail_->text(); }

// Closes the dialog only once the page was opened. Otherwise it stays open in the failed phase,
// with the address in the selectable detail for the user to copy.
void UpdateDialog::openDownload()
{
    // The address comes from the feed: only a web page is opened, nothing else is started.
    if (!openWebAddress(downloadUrl_)) {
        setPhase(Phase::failed, QStringLiteral("下载页面打不开"), QStringLiteral("下载地址：") + downloadUrl_);
        return;
    }
    accept();
}

void installUpdateDialogs()
{
    // The factory returns a new presenter on each call, so one check's outcome cannot reach
    // another check's dialog.
    AppcastUpdater::setPresenter([] { return std::make_unique<DialogPresenter>(); });
}

KAVARIN_DIALOG(UpdateDialog, {})

}  // namespace kavarin

/*
 * Shows cloud game records in a stack of four pages: loading, error, empty and list. loadFirstPage
 * replaces records_, loadMore appends to it, and addTiles builds the rows; refresh() derives the
 * visible page, the button for more and the rows' tappable state from the flags, so it has to run
 * after they change. The coroutines take a liveness() token and test it after waiting, before they
 * touch the dialog again. generation_ ties an answer to the list it was asked for. Opening a
 * record ends the dialog with a GameHistoryPick, while deleting and sharing leave it open.
 */
#include "ui/records/game_history_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/account/login_dialog.h"
#include "ui/records/confirm_dialog.h"
#include "ui/records/game_history_tile.h"
#include "ui/records/game_share_dialog.h"
#include "ui/records/records_sign_in.h"
#include "ui/records/records_widgets.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/unknown_if_left.h"
#include "ui/widgets/wait_card.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavarin {

namespace {

const QString kLoginHint = QStringLiteral("登录后即可查看云端对局历史");

// The values are indexes into body_, so their order must match the order in which the constructor
// adds the pages: the state pages first, list_ last.
enum Page { loadingPage, errorPage, emptyPage, listPage };

}  // namespace

QCoro::Task<std::optional<GameHistoryPick>> showGameHistoryDialog(QWidget* context, std::function<void(qint64)> onDeleted)
{
    // Without a sign-in no dialog is built, and the caller gets the same empty answer as for a
    // dialog closed without a pick.
    const bool signedIn = co_await signInFirst(context, kLoginHint);
    if (!signedIn)
        co_return std::nullopt;
    auto* dialog = new GameHistoryDialog(std::move(onDeleted), context);
    co_return co_await showModal<GameHistoryPick>(dialog);
}

GameHistoryDialog::GameHistoryDialog(std::function<void(qint64)> onDeleted, QWidget* host)
    : AppDialog(host), onDeleted_(std::move(onDeleted))
{
    setObjectName(QStringLiteral("gameHistoryDialog"));
    setCardMaxWidth(560);
    card()->setMaximumHeight(620);
    QVBoxLayout* card = cardLayout();

    auto* header = makeRecordsHeader(RecordsIcon::history, QStringLiteral("对局历史"), QStringLiteral("点某局进入复盘"), this->card());
    connect(header, &DialogTitleRow::closeClicked, this, &QDialog::reject);
    // A game opens by its tile, or by Enter on the tile with the focus; Enter elsewhere
    // closes, as the close mark does.
    setPrimaryButton(header->closeButton());
    card->addWidget(header);
    card->addWidget(makeDivider(this->card()));

    body_ = new PageStack;
    body_->setObjectName(QStringLiteral("historyBody"));

    const StatePages states = addStatePages(
        body_, QStringLiteral("history"), 96, QStringLiteral("还没有云端对局。\n登录后下完一局会自动保存到这里。"), 28,
        [this] { fireAndForget(loadFirstPage(), QStringLiteral("GameHistoryDialog.load ")); });
    errorText_ = states.error;

    list_ = new QWidget(body_);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    // The rows have a layout of their own, so clearTiles can empty it without touching the button
    // for more below.
    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    listColumn->addLayout(rows_);
    more_ = makeLinkButton(QStringLiteral("加载更多"), list_);
    more_->setObjectName(QStringLiteral("historyMore"));
    connect(more_, &QPushButton::clicked, this, [this] { fireAndForget(loadMore(), QStringLiteral("GameHistoryDialog.loadMore ")); });
    listColumn->addWidget(more_, 0, Qt::AlignHCenter);
    body_->addWidget(list_);

    card->addWidget(new ScrollBody(body_, this->card()), 1);
    refresh();
    fireAndForget(loadFirstPage(), QStringLiteral("GameHistoryDialog.load "));
}

void GameHistoryDialog::refresh()
{
    // The order of the tests matters: loading hides an old error, and an error hides records kept
    // from an earlier load. The empty page appears only after a load that succeeded.
    int page = listPage;
    if (loading_)
        page = loadingPage;
    else if (error_) {
        errorText_->setText(*error_);
        page = errorPage;
    } else if (records_.empty())
        page = emptyPage;
    body_->setCurrentIndex(page);
    // Pages count from zero: with totalPages_ at 3 the button shows on pages 0 and 1 and goes away
    // on page 2.
    more_->setVisible(pageNumber_ + 1 < totalPages_);
    more_->setText(loadingMore_ ? QStringLiteral("加载中…") : QStringLiteral("加载更多"));
    // While one game is opening no other row can be tapped.
    for (GameHistoryTile* tile : tiles_)
        tile->setTappable(!opening_);
    // Rows added or removed deep inside: the card follows the new height.
    list_->updateGeometry();
}

void GameHistoryDialog::clearTiles()
{
    // takeAt hands the item over, and a layout item does not own its widget, so both are deleted
    // here. The pointers in tiles_ dangle from then on and are cleared below.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    tiles_.clear();
}

// Builds rows for the records from this index on. loadMore passes the old size, so 20 records plus
// a page of 5 add rows 20 to 24; a full rebuild calls clearTiles first and passes 0.
void GameHistoryDialog::addTiles(std::size_t from)
{
    for (std::size_t i = from; i < records_.size(); ++i) {
        // A copy, which the row's callbacks capture by value: records_ may grow or lose elements
        // while the row exists.
        const GameRecordSummary record = records_[i];
        auto* entry = new QWidget(list_);
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Tests tiles_ and not i, so that the first row of an appended page still gets its divider
        // and only the topmost row has none.
        if (!tiles_.empty())
            column->addWidget(makeDivider(entry));
        auto* tile = new GameHistoryTile(
            record, [this, record] { fireAndForget(open(record), QStringLiteral("GameHistoryDialog.open ")); },
            [this, record] { fireAndForget(share(record), QStringLiteral("GameHistoryDialog.share ")); },
            [this, record] { fireAndForget(removeRecord(record), QStringLiteral("GameHistoryDialog.delete ")); }, entry);
        column->addWidget(tile);
        rows_->addWidget(entry);
        tiles_.push_back(tile);
    }
}

QCoro::Task<void> GameHistoryDialog::loadFirstPage()
{
    const auto alive = liveness();
    // Raising the number outdates every load still under way, first page or later.
    const int generation = ++generation_;
    loading_ = true;
    error_.reset();
    refresh();
    const RecordsLoad<GameRecordPage> loaded = co_await awaitRecordsLoad(GameRecordService::instance().list(0, requestAbort()));
    // Of two overlapping loads only the one started last may write. The older one leaves loading_
    // set, since the newer one clears it.
    if (!alive || generation != generation_)
        co_return;
    if (loaded.signInNeeded) {
        closeForSignIn(this, kLoginHint);
        co_return;
    }
    loading_ = false;
    if (loaded.value) {
        records_ = loaded.value->items;
        pageNumber_ = 0;
        totalPages_ = loaded.value->totalPages;
        // The rows go before new ones are built, because addTiles only appends.
        clearTiles();
        addTiles(0);
    } else {
        error_ = loaded.failure;
    }
    refresh();
}

QCoro::Task<void> GameHistoryDialog::loadMore()
{
    if (loadingMore_ || pageNumber_ + 1 >= totalPages_)
        co_return;
    const auto alive = liveness();
    // Read but not raised: this page extends the current list and does not replace it.
    const int generation = generation_;
    loadingMore_ = true;
    refresh();
    std::optional<GameRecordPage> page;
    std::optional<QString> failure;
    // A failure is only stored here and shown further down, once the dialog is known to be alive
    // and the list to be the same.
    try {
        page = co_await GameRecordService::instance().list(pageNumber_ + 1, requestAbort());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!alive)
        co_return;
    // Cleared even when the page is about to be dropped; left set, it would block every later call
    // at the guard above.
    loadingMore_ = false;
    // A first-page load started meanwhile: this page follows a list that is gone.
    if (generation != generation_) {
        refresh();
        co_return;
    }
    if (page) {
        const std::size_t from = records_.size();
        records_.insert(records_.end(), page->items.begin(), page->items.end());
        pageNumber_ = page->pageNumber;
        totalPages_ = page->totalPages;
        addTiles(from);
    } else {
        showAppToast(QStringLiteral("加载失败：") + *failure, AppToastKind::error);
    }
    refresh();
}

namespace {

// Reads the game text into shared storage instead of returning it, since the wait takes a task
// without a result. It holds shared pointers and nothing of the dialog, so it can outlive it. When
// the request throws, the storage stays empty.
QCoro::Task<void> readSgf(qint64 id, std::shared_ptr<BackendAbort> abort, std::shared_ptr<std::optional<QString>> into)
{
    *into = co_await GameRecordService::instance().detailSgf(id, std::move(abort));
}

}  // namespace

QCoro::Task<void> GameHistoryDialog::open(GameRecordSummary record)
{
    if (opening_)
        co_return;
    const auto alive = liveness();
    opening_ = true;
    refresh();
    // A slow backend shows its wait, which the user may leave (the request goes with it).
    const auto abort = std::make_shared<BackendAbort>();
    const auto sgf = std::make_shared<std::optional<QString>>();
    QCoro::Task<void> reading = readSgf(record.id, abort, sgf);
    const WaitOutcome outcome = co_await awaitShowingWait(this, QStringLiteral("正在打开棋谱…"), std::move(reading), abort);
    if (!alive) {
        // This request has its own abort handle instead of requestAbort(), so it is ended here
        // when the dialog has gone.
        abort->abort();
        co_return;
    }
    // The user left the wait: the rows become tappable again, and no failure is reported.
    if (outcome.left) {
        opening_ = false;
        refresh();
        co_return;
    }
    if (*sgf) {
        finishWith(GameHistoryPick{**sgf, record.id, record.humanColor});
        co_return;
    }
    opening_ = false;
    refresh();
    showAppToast(QStringLiteral("打开失败：") + outcome.failureText(), AppToastKind::error);
}

QCoro::Task<void> GameHistoryDialog::removeRecord(GameRecordSummary record)
{
    const auto alive = liveness();
    const bool confirmed = co_await showConfirmDialog(this, QStringLiteral("删除这局？"), QStringLiteral("删除后云端不再保留这局棋谱。"),
                                                      QStringLiteral("删除"), dialogColors::error);
    if (!confirmed || !alive)
        co_return;
    std::optional<QString> failure;
    // An expired sign-in is kept apart from other failures, since it leads to the login dialog and
    // not to an error toast.
    bool signInNeeded = false;
    try {
        const UnknownIfLeft unknown(this, QStringLiteral("这局可能已删除，也可能没有：重新打开棋谱即可查看"));
        co_await GameRecordService::instance().deleteRecord(record.id, requestAbort());
    } catch (const AuthRequiredException&) {
        signInNeeded = true;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!alive)
        co_return;
    if (signInNeeded) {
        fireAndForget(showLoginDialog(this, QStringLiteral("登录已过期，重新登录后即可管理云端棋谱")), QStringLiteral("showLoginDialog "));
        co_return;
    }
    if (failure) {
        showAppToast(QStringLiteral("删除失败：") + *failure, AppToastKind::error);
        co_return;
    }
    const qint64 id = record.id;
    // Matched by id and not by position, because the list may have been reloaded or extended while
    // the confirmation or the request was pending.
    std::erase_if(records_, [id](const GameRecordSummary& r) { return r.id == id; });
    // All rows are rebuilt, so that a new topmost row does not keep the divider of its old place.
    clearTiles();
    addTiles(0);
    refresh();
    // Reached only after the backend call returned without an exception, so the listener does not
    // hear of cancelled or failed deletions.
    if (onDeleted_)
        onDeleted_(id);
    showAppToast(QStringLiteral("已删除"), AppToastKind::success);
}

QCoro::Task<void> GameHistoryDialog::share(GameRecordSummary record)
{
    const auto alive = liveness();
    const bool changed = co_await showGameShareDialog(this, record);
    // The reload brings the new sharing state into the row's icon and tooltip. It starts again
    // from the first page, so pages added by loadMore are dropped.
    if (alive && changed)
        co_await loadFirstPage();
}

KAVARIN_DIALOG(GameHistoryDialog, {{"GET", "/api/kavarin/c/games"},
                                   {"GET", "/api/kavarin/c/games/{id}"},
                                   {"DELETE", "/api/kavarin/c/games/{id}"}})

}  // namespace kavarin

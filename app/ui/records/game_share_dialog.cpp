#include "ui/records/game_share_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "settings/app_config.h"
#include "ui/records/records_widgets.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/spinner.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavarin {

namespace {

constexpr int kNoteLimit = 200;

// The share link in at most two lines: broken anywhere (a link has no words), the second
// line cut with "…" when the link is longer still. A word-wrapped label would break it at
// the slashes only and ask the layout for the wrong height.
class LinkLabel : public QLabel {
public:
    explicit LinkLabel(QWidget* parent) : QLabel(parent) { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); }

    void setLink(const QString& link)
    {
        link_ = link;
        refit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            refit();
    }

private:
    void refit()
    {
        const QFontMetrics fm = fontMetrics();
        const int width = std::max(1, contentsRect().width());
        int first = link_.size();
        while (first > 1 && fm.horizontalAdvance(link_.left(first)) > width)
            --first;
        const QString rest = link_.mid(first);
        const QString shown =
            rest.isEmpty() ? link_ : link_.left(first) + u'\n' + fm.elidedText(rest, Qt::ElideRight, width);
        const int lines = rest.isEmpty() ? 1 : 2;
        setFixedHeight(fm.lineSpacing() * lines + 2);
        if (text() != shown)
            setText(shown);
    }

    QString link_;
};

}  // namespace

QCoro::Task<bool> showGameShareDialog(QWidget* context, GameRecordSummary record)
{
    const std::optional<bool> changed = co_await showModal<bool>(new GameShareDialog(std::move(record), context));
    co_return changed.value_or(false);
}

GameShareDialog::GameShareDialog(GameRecordSummary record, QWidget* host)
    : AppDialog(host),
      record_(std::move(record)),
      visibility_(record_.visibility),
      token_(record_.shareToken),
      sentNote_(record_.note.value_or(QString()).trimmed())
{
    setObjectName(QStringLiteral("gameShareDialog"));
    setCardMaxWidth(380 + 48);
    QVBoxLayout* card = cardLayout();
    auto* header = new DialogTitleRow(DialogIcon::none, QStringLiteral("分享这局"), false, this->card());
    auto* mark = new QLabel(header);
    mark->setPixmap(recordsIcon(RecordsIcon::share, 22, dialogColors::accent, devicePixelRatioF()));
    mark->setFixedSize(22, 22);
    static_cast<QHBoxLayout*>(header->layout())->insertWidget(0, mark);
    card->addWidget(header);

    auto* switchRow = new QHBoxLayout;
    auto* switchTexts = new QVBoxLayout;
    switchTexts->setSpacing(2);
    auto* switchTitle = new QLabel(QStringLiteral("生成分享链接"), this->card());
    switchTitle->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: #1F2420;"));
    switchTexts->addWidget(switchTitle);
    switchNote_ = makeNote(QString(), this->card());
    switchNote_->setObjectName(QStringLiteral("shareSwitchNote"));
    switchTexts->addWidget(switchNote_);
    switchRow->addLayout(switchTexts, 1);
    switchSlot_ = new QStackedWidget(this->card());
    switchSlot_->setFixedSize(44, 24);
    switch_ = new ShareSwitch(switchSlot_);
    switch_->setObjectName(QStringLiteral("shareSwitch"));
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
        {
            // The switch shows what the backend has, not the press.
            const QSignalBlocker blocker(switch_);
            switch_->setChecked(isShared());
        }
        fireAndForget(apply(on ? QStringLiteral("link") : QStringLiteral("private")), QStringLiteral("GameShareDialog.apply "));
    });
    switchSlot_->addWidget(switch_);
    auto* spinnerBox = new QWidget(switchSlot_);
    auto* spinnerRow = new QHBoxLayout(spinnerBox);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    switchSpinner_ = new Spinner(18, dialogColors::accent, spinnerBox);
    spinnerRow->addWidget(switchSpinner_, 0, Qt::AlignCenter);
    switchSlot_->addWidget(spinnerBox);
    switchRow->addWidget(switchSlot_, 0, Qt::AlignVCenter);
    card->addLayout(switchRow);

    auto* noteLabel = new QLabel(QStringLiteral("备注（选填）"), this->card());
    noteLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: #3F4440;"));
    card->addWidget(noteLabel);
    note_ = new QPlainTextEdit(this->card());
    note_->setObjectName(QStringLiteral("shareNote"));
    note_->setPlainText(record_.note.value_or(QString()).left(kNoteLimit));
    note_->setTabChangesFocus(true);
    note_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid transparent; border-radius: 8px;"
                                        " padding: 4px 6px; font-size: 14px; }"
                                        "QPlainTextEdit:focus { border-color: %2; }"
                                        "QPlainTextEdit:disabled { color: #A0A39F; }")
                             .arg(dialogColors::fill.name(), dialogColors::accent.name()));
    note_->setFixedHeight(note_->fontMetrics().lineSpacing() * 2 + 22);
    connect(note_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = note_->toPlainText();
        if (text.size() <= kNoteLimit)
            return;
        const QSignalBlocker blocker(note_);
        note_->setPlainText(text.left(kNoteLimit));
        note_->moveCursor(QTextCursor::End);
    });
    card->addWidget(note_);
    card->addWidget(makeNote(QStringLiteral("分享后，看到这局的人都能看到这段话"), this->card()));
    noteError_ = new ErrorLine(this->card());
    noteError_->setObjectName(QStringLiteral("shareNoteError"));
    card->addWidget(noteError_);

    linkBox_ = new QWidget(this->card());
    auto* linkColumn = new QVBoxLayout(linkBox_);
    linkColumn->setContentsMargins(0, 4, 0, 0);
    linkColumn->setSpacing(4);
    auto* tinted = new QFrame(linkBox_);
    tinted->setObjectName(QStringLiteral("shareLinkBox"));
    tinted->setStyleSheet(QStringLiteral("#shareLinkBox { background: #E8F1EC; border-radius: 8px; }"));
    auto* linkRow = new QHBoxLayout(tinted);
    linkRow->setContentsMargins(10, 6, 6, 6);
    link_ = new LinkLabel(tinted);
    link_->setObjectName(QStringLiteral("shareLink"));
    link_->setTextFormat(Qt::PlainText);
    link_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    link_->setStyleSheet(QStringLiteral("color: #1F2420; font-size: 13px;"));
    linkRow->addWidget(link_, 1);
    auto* copy = makeLinkButton(QStringLiteral("复制"), tinted);
    copy->setObjectName(QStringLiteral("shareCopy"));
    connect(copy, &QPushButton::clicked, this, [this] {
        const std::optional<QString> url = shareUrl();
        if (!url)
            return;
        QGuiApplication::clipboard()->setText(*url);
        showAppToast(QStringLiteral("链接已复制"), AppToastKind::info);
    });
    linkRow->addWidget(copy, 0, Qt::AlignVCenter);
    linkColumn->addWidget(tinted);
    linkColumn->addWidget(makeNote(QStringLiteral("关掉后这个链接立刻失效；重新开启会生成新链接，旧的不再恢复"), linkBox_));
    card->addWidget(linkBox_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    done_ = makeLinkButton(QStringLiteral("完成"), this->card());
    done_->setObjectName(QStringLiteral("shareDone"));
    connect(done_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    setPrimaryButton(done_);
    actions->addWidget(done_);
    card->addLayout(actions);
    refresh();
}

std::optional<QString> GameShareDialog::shareUrl() const
{
    // A token the backend still lists for a private record opens nothing.
    if (!isShared() || !token_)
        return std::nullopt;
    return AppConfig::siteUrl() + QStringLiteral("/g/") + *token_;
}

QString GameShareDialog::noteText() const
{
    return note_->toPlainText().trimmed();
}

void GameShareDialog::refresh()
{
    {
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(isShared());
    }
    switchSlot_->setCurrentIndex(busy_ ? 1 : 0);
    switchNote_->setText(isShared() ? QStringLiteral("拿到链接的人能看这局，不需要登录") : QStringLiteral("仅自己可见。别人拿到链接也打不开"));
    note_->setEnabled(isShared());
    // While a change is on its way the note is the one that went with it: what the user is
    // told of it on leaving is of the note in sight. Read-only keeps the focus where it is.
    note_->setReadOnly(busy_);
    const std::optional<QString> url = shareUrl();
    linkBox_->setVisible(url.has_value());
    static_cast<LinkLabel*>(link_)->setLink(url.value_or(QString()));
    // 完成 stays: closing while a change is on its way leaves at once (done()).
}

void GameShareDialog::done(int result)
{
    if (closing_) {
        AppDialog::done(result);
        return;
    }
    if (busy_) {
        // Left while a change is on its way: it is aborted, and the server may have made it
        // before the abort reached it, so the user hears that it is not known and the list
        // reads the records again.
        if (noteUnsent())
            showAppToast(QStringLiteral("备注可能已保存，也可能没有：重新打开分享即可查看"), AppToastKind::info);
        else
            showAppToast(QStringLiteral("分享设置可能已更改，也可能没有：重新打开分享即可查看"), AppToastKind::info);
        closing_ = true;
        finishWith(true);
        return;
    }
    fireAndForget(finish(), QStringLiteral("GameShareDialog.finish "));
}

QCoro::Task<bool> GameShareDialog::sendSharing(QString visibility, std::optional<QString>* failureOut)
{
    const auto alive = liveness();
    busy_ = true;
    refresh();
    const QString note = noteText();
    std::optional<QString> token;
    std::optional<QString> failure;
    try {
        token = co_await GameRecordService::instance().setVisibility(record_.id, visibility, note, requestAbort());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!alive)
        co_return false;
    busy_ = false;
    if (failure) {
        refresh();
        if (failureOut)
            *failureOut = failure;
        else
            showAppToast(*failure, AppToastKind::error);
        co_return false;
    }
    // A note sent with the sharing kept as it was keeps the link when no token comes back.
    if (token || visibility != visibility_)
        token_ = token;
    visibility_ = visibility;
    sentNote_ = note;
    noteError_->setError(std::nullopt);
    changed_ = true;
    refresh();
    co_return true;
}

QCoro::Task<void> GameShareDialog::apply(QString visibility)
{
    if (busy_)
        co_return;
    co_await sendSharing(std::move(visibility), nullptr);
}

QCoro::Task<void> GameShareDialog::finish()
{
    if (busy_)
        co_return;
    if (noteUnsent() && !noteError_->error()) {
        // The note goes with the same request as the switch, the sharing kept as it is.
        const auto alive = liveness();
        std::optional<QString> failure;
        const bool sent = co_await sendSharing(visibility_, &failure);
        if (!alive)
            co_return;
        if (!sent) {
            // Said once, where it stays in sight; the next close closes without the note (an
            // expired sign-in, say, refuses every try, and the user must be able to leave).
            noteError_->setError(QStringLiteral("备注没有保存：") + failure.value_or(QString()) +
                                 QStringLiteral("。再关一次就不保存，直接离开。"));
            co_return;
        }
    }
    closing_ = true;
    finishWith(changed_);
}

KAVARIN_DIALOG(GameShareDialog, {{"POST", "/api/kavarin/c/games/{id}/visibility"}})

}  // namespace kavarin

/*
 * Lets the signed-in user edit avatar, nickname, gender and birthday, and bind or unbind other
 * ways to sign in. showProfileDialog() reads the account afresh and then opens the dialog. Edits
 * wait in the dialog's members and input, refresh() draws them after each change, and save() sends
 * them together. Bindings do not wait for save(): they run through their own dialogs, after which
 * the identity list is read again. The coroutines take a liveness token before they wait and test
 * it before touching the dialog again, while busy_ and unbinding_ keep requests from overlapping.
 */
#include "ui/account/profile_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "appshell/url_opener.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/account/avatar_crop_dialog.h"
#include "ui/account/bind_account_dialog.h"
#include "ui/account/birthday_picker.h"
#include "ui/account/qr_login_view.h"
#include "ui/account/wechat_auth_web_view.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/unknown_if_left.h"
#include "ui/widgets/avatar_image.h"
#include "ui/widgets/avatar_widget.h"
#include "ui/widgets/choice_grid.h"
#include "ui/widgets/dialog_intervals.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/file_dialogs.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/wait_card.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavarin {

namespace {

const QColor kAccent = dialogColors::accent;
const QColor kRed = dialogColors::error;

// Qt does not look at a style sheet's property selectors again when a dynamic property changes, so
// the widget is unpolished and polished by hand. This happens on a real change only, since
// refresh() comes through here for each preset at every keystroke in the nickname.
QString restyle(QWidget* widget, const char* property, const QVariant& value)
{
    if (widget->property(property) != value) {
        widget->setProperty(property, value);
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
    return QString();
}

// A round badge of a provider: its colour, and in white either a mark of WeChat's two
// speech bubbles or the character "支".
QPixmap providerBadge(const QString& key, const QColor& colour, int side, qreal dpr)
{
    // The pixmap holds side times the ratio in device pixels, 56 for a side of 28 at a ratio of 2.
    // After the ratio is set the painter still counts to 28.
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, side, side));
    painter.setBrush(Qt::white);
    if (key == QLatin1String("wechat")) {
        painter.drawEllipse(QRectF(side * 0.18, side * 0.26, side * 0.42, side * 0.34));
        painter.drawEllipse(QRectF(side * 0.42, side * 0.42, side * 0.40, side * 0.32));
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(side * 0.30, side * 0.38, side * 0.06, side * 0.06));
        painter.drawEllipse(QRectF(side * 0.44, side * 0.38, side * 0.06, side * 0.06));
    } else {
        QFont font = painter.font();
        font.setBold(true);
        // Multiplied before it is divided, because these are integers: a side of 28 gives a font
        // of 16 pixels.
        font.setPixelSize(side * 6 / 10);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("支"));
    }
    return pixmap;
}

QPixmap cameraBadge(int side, qreal dpr)
{
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(kAccent);
    // Drawn one unit in from each edge, because the white ring is 2 wide and half of it lies
    // outside the circle; without the inset the pixmap would cut it off.
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    painter.setPen(QPen(Qt::white, 1.6));
    painter.setBrush(Qt::NoBrush);
    const qreal s = side;
    painter.drawRoundedRect(QRectF(s * 0.27, s * 0.36, s * 0.46, s * 0.33), 2, 2);
    painter.drawEllipse(QPointF(s * 0.5, s * 0.525), s * 0.09, s * 0.09);
    painter.drawLine(QPointF(s * 0.42, s * 0.33), QPointF(s * 0.58, s * 0.33));
    return pixmap;
}

QPushButton* smallTextButton(const QString& name, const QString& text, const QColor& colour, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; font-size: 13px; padding: 2px 6px; }"
                                         "QPushButton:disabled { color: #B8BAB6; }")
                              .arg(colour.name()));
    return button;
}

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #6F746F;"));
    return label;
}

// The birthday box: a calendar mark and the day (or the muted placeholder) from the left on
// the light fill. Its clear mark stands in the box's own layout at the right end, so that
// it keeps inside the box at every width.
class BirthdayBox : public QToolButton {
public:
    explicit BirthdayBox(QWidget* parent) : QToolButton(parent)
    {
        // With this attribute the box is repainted when the pointer enters or leaves, which the
        // fill in paintEvent() needs to follow underMouse().
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, kMarkMargin, 0);
        // The stretch comes before the mark that setMark() adds, and so pushes it to the right
        // end.
        row->addStretch(1);
    }
    void setMark(QToolButton* mark) { static_cast<QHBoxLayout*>(layout())->addWidget(mark, 0, Qt::AlignVCenter); }
    void setEmpty(bool empty)
    {
        empty_ = empty;
        update();
    }
    // The text's length does not enter the hints: a long text is shortened when it is painted
    // instead of widening the box.
    QSize sizeHint() const override { return {200, 38}; }
    QSize minimumSizeHint() const override { return {120, 38}; }

protected:
    // The base class is not called, but the text is still the button's own, so setText() works as
    // usual and its change repaints the box.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() && underMouse() ? QColor(0xFFEAE9E4) : dialogColors::fill);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        constexpr int side = 18;
        const QRect icon(10, (height() - side) / 2, side, side);
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        glyphIcon(Glyph::calendar, empty_ ? dialogColors::muted : dialogColors::accent, QColor(0xFFB8BAB6))
            .paint(&p, icon, Qt::AlignCenter, mode);
        const int left = icon.right() + 9;
        // Leaves room for the mark and a gap of 4. At a width of 200 the text runs from 36 to 162,
        // which is 126 wide; in a box too narrow for that the width is held at 0.
        const int right = width() - kMarkMargin - kMarkSide - 4;
        // Being disabled comes before being empty: a disabled box shows the same grey with or
        // without a day.
        p.setPen(!isEnabled() ? QColor(0xFFB8BAB6) : empty_ ? dialogColors::muted : QColor(0xFF1F2420));
        p.drawText(QRect(left, 0, std::max(0, right - left), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, right - left)));
    }

public:
    // The layout margin, the size of the mark and the end of the painted text all use these two
    // values, so the text cannot run under the mark as long as they are changed here.
    static constexpr int kMarkSide = 28;
    static constexpr int kMarkMargin = 6;

private:
    bool empty_ = true;
};


// The patterns merely narrow what the file dialog offers; uploadAvatar() still examines the chosen
// file itself.
QCoro::Task<std::optional<QString>> pickWithFileDialog(QWidget* parent)
{
    return pickImageFile(parent, QStringLiteral("选择图片"), QStringLiteral("*.png *.jpg *.jpeg *.webp"));
}

QString failureText(const std::exception& error) { return errorText(error); }

}  // namespace

// Returns a reference to the one function object, so assigning to it replaces the picker for the
// whole program from the next upload on.
ImageFilePicker& imageFilePicker()
{
    static ImageFilePicker picker = [](QWidget* parent) { return pickWithFileDialog(parent); };
    return picker;
}

// The keys are compared with the provider of each bound identity, so they must match the backend's
// spelling. The order here is the order of the rows in the dialog.
const std::vector<IdentityProvider>& identityProviders()
{
    static const std::vector<IdentityProvider> providers{
        {QStringLiteral("wechat"), QStringLiteral("微信"), QColor(0xFF07C160)},
        {QStringLiteral("alipay"), QStringLiteral("支付宝"), QColor(0xFF1677FF)},
    };
    return providers;
}

// The list is built once, at the first call. A preset is stored in the profile as the emoji's own
// text, so an emoji removed from here stays valid in old profiles but no longer marks a cell.
const std::vector<QString>& avatarPresets()
{
    static const std::vector<QString> presets = [] {
        std::vector<QString> list;
        const char32_t codes[] = {0x1F431, 0x1F436, 0x1F43C, 0x1F430, 0x1F98A, 0x1F42F, 0x1F428, 0x1F43B, 0x1F981,
                                  0x1F435, 0x1F438, 0x1F437, 0x1F414, 0x1F427, 0x1F984, 0x1F41D, 0x1F98B, 0x1F419,
                                  0x1F422, 0x1F42C, 0x1F337, 0x1F33B, 0x1F340, 0x1F335, 0x1F338, 0x1F339, 0x1F334,
                                  0x1F344, 0x2B50,  0x1F308, 0x1F466, 0x1F467, 0x1F9D2, 0x1F476, 0x1F9D1, 0x1F468,
                                  0x1F469, 0x1F600, 0x1F60E, 0x1F916, 0x1F44D, 0x1F970, 0x1F929, 0x26BD,  0x1F388};
        // Codes above 0xFFFF become two QChars, so 0x1F431 gives a string of length 2 and 0x2B50
        // one of length 1. Presets are for that reason compared as whole strings.
        for (char32_t code : codes)
            list.push_back(QString::fromUcs4(&code, 1));
        return list;
    }();
    return presets;
}

// 5 March 2015 gives 2015-03-05, the form that parseBirthday() reads back.
QString formatBirthday(QDate day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

// Reads a day, alone or followed by a T or a space and anything else: 2015-03-05T08:00 gives 5
// March, and the time is ignored. Text of another shape gives an invalid date, and so does a day
// that does not exist, such as 2015-02-30, so callers have to test isValid().
QDate parseBirthday(const QString& text)
{
    const QString trimmed = text.trimmed();
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ].*)?$"));
    const QRegularExpressionMatch match = iso.match(trimmed);
    if (!match.hasMatch())
        return QDate();
    return QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

// Gives false without opening the dialog when the user left the wait, the context was destroyed
// meanwhile or the login has ended. Otherwise the answer is whether the dialog was accepted, which
// save() does on success.
QCoro::Task<bool> showProfileDialog(QWidget* context)
{
    const QPointer<QWidget> guard(context);
    // A slow server shows the wait (and lets the user leave it) rather than nothing.
    const auto abort = std::make_shared<BackendAbort>();
    // The same abort goes to the request and to the wait, so that leaving the wait can end the
    // request.
    QCoro::Task<void> refresh = AuthService::instance().refreshMe(abort);
    const WaitOutcome refreshed =
        co_await awaitShowingWait(context, QStringLiteral("正在读取个人资料…"), std::move(refresh), abort);
    // A null context is allowed and is not the same as one that was destroyed during the wait,
    // hence the test of both the pointer and its guard.
    if ((context && !guard) || refreshed.left)
        co_return false;
    // Asked after the refresh, because the login may have ended while it ran, and the dialog would
    // then have no account to show.
    if (!AuthService::instance().isLoggedIn()) {
        showAppToast(QStringLiteral("登录已失效，请重新登录"), AppToastKind::error);
        co_return false;
    }
    QWidget* host = context ? context : dialogHost();
    // The width of the whole window counts, not that of the context. Without a window it is 0,
    // which selects the narrow layout.
    const int width = host ? host->window()->width() : 0;
    auto* dialog = new ProfileDialog(width, context);
    // The dialog shows what the account holds, and says that it may be old.
    if (refreshed.failure)
        dialog->showRefreshFailure(refreshed.failureText());
    co_return co_await showModalAccepted(dialog);
}

// The layout is chosen once, from the width at opening: a window 700 wide gets two columns, one of
// 699 a single column. Resizing the window later does not rearrange the dialog.
ProfileDialog::ProfileDialog(int windowWidth, QWidget* host) : AppDialog(host), wide_(windowWidth >= 700)
{
    setObjectName(QStringLiteral("profileDialog"));
    setCardMaxWidth(wide_ ? 640 : 360);
    if (wide_)
        card()->setMaximumHeight(560);
    title_ = addTitleRow(this, DialogIcon::account, QStringLiteral("个人资料"));

    nickname_ = makeInput(QStringLiteral("留空则用「棋友」"));
    nickname_->setObjectName(QStringLiteral("profileNickname"));
    // refresh() uses widgets that are built further down, so the text must not change before they
    // exist. The first change comes from takeFromAccount() at the end of the constructor.
    connect(nickname_, &QLineEdit::textChanged, this, [this] { refresh(); });

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    if (wide_) {
        auto* columns = new QHBoxLayout;
        columns->setSpacing(20);
        auto* left = new QWidget(content);
        left->setFixedWidth(240);
        auto* leftColumn = new QVBoxLayout(left);
        leftColumn->setContentsMargins(0, 0, 0, 0);
        leftColumn->setSpacing(12);
        leftColumn->addWidget(buildAvatarPreview(), 0, Qt::AlignHCenter);
        leftColumn->addStretch(1);
        QWidget* grid = buildPresetGrid(5, std::nullopt);
        grid->setFixedHeight(216);
        leftColumn->addWidget(grid);
        auto* right = new QWidget(content);
        auto* rightColumn = new QVBoxLayout(right);
        rightColumn->setContentsMargins(0, 0, 0, 0);
        rightColumn->setSpacing(14);
        rightColumn->addWidget(buildFields());
        rightColumn->addStretch(1);
        rightColumn->addWidget(buildIdentitySection());
        columns->addWidget(left);
        columns->addWidget(right, 1);
        column->addLayout(columns);
    } else {
        column->addWidget(buildAvatarPreview(), 0, Qt::AlignHCenter);
        column->addWidget(buildPresetGrid(6, 130));
        column->addWidget(buildFields());
        column->addWidget(buildIdentitySection());
    }
    column->addWidget(buildActions());
    // The action row lies inside the scrolled content as well, so in a low window it is reached by
    // scrolling.
    cardLayout()->addWidget(new ScrollBody(content, card()), 1);

    // Must come after the build functions, because it ends in refresh(), which uses the widgets of
    // every section. The identities are fetched last, and until they arrive their section shows
    // that it is loading.
    takeFromAccount();
    fireAndForget(loadIdentities(), QStringLiteral("ProfileDialog.loadIdentities "));
}

void ProfileDialog::showRefreshFailure(const QString& reason)
{
    error_->setError(QStringLiteral("资料刷新失败：") + reason + QStringLiteral("。下面是上次读到的资料。"));
}

// Overwrites whatever is being edited, so it runs at opening and after a merge of accounts and
// nowhere else. setText() may already trigger a refresh() while the other members are still old;
// the one at the end draws the final state.
void ProfileDialog::takeFromAccount()
{
    const AuthService& auth = AuthService::instance();
    nickname_->setText(auth.nickname().value_or(QString()));
    avatar_ = auth.avatar();
    gender_ = auth.gender();
    birthday_ = auth.birthday();
    refresh();
}

QWidget* ProfileDialog::buildAvatarPreview()
{
    preview_ = new QToolButton;
    preview_->setObjectName(QStringLiteral("avatarPreview"));
    preview_->setFixedSize(92, 92);
    preview_->setCursor(Qt::PointingHandCursor);
    preview_->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(27,110,79,77); border-radius: 45px;"
                                           " background: #F1F0EC; }"));
    placeholder_ = new QLabel;
    placeholder_->setObjectName(QStringLiteral("avatarPlaceholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    // The placeholder is handed to the avatar widget, while refresh() goes on changing its text or
    // picture through placeholder_. At 88 wide the avatar is moved by 2 to stand in the middle of
    // the 92 wide button.
    avatarView_ = new AvatarWidget(std::nullopt, placeholder_, 88, preview_);
    avatarView_->move(2, 2);
    auto* badge = new QLabel(preview_);
    badge->setPixmap(cameraBadge(28, devicePixelRatioF()));
    badge->setFixedSize(28, 28);
    badge->move(92 - 28, 92 - 28);
    // The badge covers a corner of the button; clicks on it pass through and so still start an
    // upload.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(preview_, &QToolButton::clicked, this,
            [this] { fireAndForget(uploadAvatar(), QStringLiteral("ProfileDialog.uploadAvatar ")); });
    return preview_;
}

// The number of columns must be the same for the layout and for the ChoiceGrid, so both take it
// from here. Without maxHeight the caller sets the height itself, as the wide layout does.
QWidget* ProfileDialog::buildPresetGrid(int columns, std::optional<int> maxHeight)
{
    auto* cells = new QWidget;
    auto* grid = new QGridLayout(cells);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const std::vector<QString>& presets = avatarPresets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        auto* cell = new QToolButton(cells);
        cell->setObjectName(QStringLiteral("preset%1").arg(i));
        cell->setText(presets[i]);
        cell->setFont(withColorEmoji(cell->font()));
        cell->setFixedSize(38, 38);
        cell->setCursor(Qt::PointingHandCursor);
        cell->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 19px; background: #F1F0EC; font-size: 20px; }"
                                           "QToolButton[selected=\"true\"] { background: rgba(27,110,79,26);"
                                           " border: 2.5px solid #1B6E4F; }"));
        const QString emoji = presets[i];
        connect(cell, &QToolButton::clicked, this, [this, emoji] { setAvatar(emoji); });
        // Fills the rows from the left: index 7 lands in row 1, column 2 with five columns, and in
        // row 1, column 1 with six. The 45 presets make nine rows of five or eight rows of six.
        grid->addWidget(cell, int(i) / columns, int(i) % columns, Qt::AlignCenter);
        presets_.push_back(cell);
    }
    // The callback finds the chosen cell from avatar_ each time it is asked, so there is no second
    // record of the choice to keep in step. It answers -1 for an uploaded picture, for no avatar
    // and for an emoji that is not in the list.
    presetGrid_ = new ChoiceGrid(std::vector<QAbstractButton*>(presets_.begin(), presets_.end()), columns, [this] {
        const bool uploaded = isImageAvatar(avatar_);
        for (std::size_t i = 0; i < presets_.size(); ++i)
            if (!uploaded && avatar_ && *avatar_ == presets_[i]->text())
                return int(i);
        return -1;
    }, this);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("presetGrid"));
    scroll->setWidget(cells);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Six columns give eight rows of 38 with gaps of 8, which is 360, so a limit of 130 takes
    // effect and the grid scrolls. A grid lower than the limit would keep its own height.
    if (maxHeight)
        scroll->setFixedHeight(std::min(*maxHeight, cells->sizeHint().height()));
    return scroll;
}

// Does nothing while a save is running, so the choice on screen cannot drift from what was sent.
void ProfileDialog::setAvatar(const QString& avatar)
{
    if (busy_)
        return;
    avatar_ = avatar;
    refresh();
}

QWidget* ProfileDialog::formRow(const QString& label, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* name = new QLabel(label, row);
    // The same width for each label makes the controls of the rows start at one line.
    name->setFixedWidth(56);
    name->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(name);
    layout->addWidget(control, 1);
    return row;
}

// Builds the row of either credential. isEmail picks the object names and, further down, which
// pair of members is set, so it must have run once for each kind before refresh() uses them.
QWidget* ProfileDialog::credentialValue(bool isEmail)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* value = new ElidedLabel(box);
    value->setObjectName(isEmail ? QStringLiteral("profileEmail") : QStringLiteral("profilePhone"));
    QPushButton* bind = smallTextButton(isEmail ? QStringLiteral("bindEmail") : QStringLiteral("bindPhone"),
                                        QStringLiteral("绑定"), kAccent, box);
    connect(bind, &QPushButton::clicked, this,
            [this, isEmail] { fireAndForget(bindAccount(isEmail), QStringLiteral("ProfileDialog.bindAccount ")); });
    layout->addWidget(value, 1);
    layout->addWidget(bind);
    (isEmail ? emailValue_ : phoneValue_) = value;
    (isEmail ? bindEmail_ : bindPhone_) = bind;
    return box;
}

QWidget* ProfileDialog::buildFields()
{
    auto* fields = new QWidget;
    auto* column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(formRow(QStringLiteral("手机"), credentialValue(false)));
    column->addWidget(formRow(QStringLiteral("邮箱"), credentialValue(true)));
    column->addWidget(formRow(QStringLiteral("昵称"), nickname_));

    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    auto makeChip = [this, chips, chipRow](const QString& name, const QString& text, const QString& value) {
        auto* chip = new QToolButton(chips);
        chip->setObjectName(name);
        chip->setText(text);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFixedSize(56, 30);
        chip->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #D5D8D3; border-radius: 15px; background: white; }"
                                           "QToolButton[selected=\"true\"] { border-color: #1B6E4F; background: rgba(27,110,79,26);"
                                           " color: #1B6E4F; font-weight: bold; }"
                                           "QToolButton:disabled { color: #B8BAB6; }"));
        connect(chip, &QToolButton::clicked, this, [this, value] {
            if (busy_)
                return;
            // A click on the chosen chip clears the choice, and a click on the other one replaces
            // it; male clicked twice thus leaves no gender, which save() sends as an empty string.
            if (gender_ == value)
                gender_.reset();
            else
                gender_ = value;
            refresh();
        });
        chipRow->addWidget(chip);
        return chip;
    };
    male_ = makeChip(QStringLiteral("genderMale"), QStringLiteral("男"), QStringLiteral("male"));
    female_ = makeChip(QStringLiteral("genderFemale"), QStringLiteral("女"), QStringLiteral("female"));
    chipRow->addStretch(1);
    column->addWidget(formRow(QStringLiteral("性别"), chips));

    auto* birthday = new QWidget;
    auto* birthdayRow = new QHBoxLayout(birthday);
    birthdayRow->setContentsMargins(0, 0, 0, 0);
    birthdayRow->setSpacing(0);
    auto* box = new BirthdayBox(birthday);
    birthdayBox_ = box;
    birthdayBox_->setObjectName(QStringLiteral("birthdayBox"));
    birthdayBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    birthdayBox_->setFixedHeight(38);
    birthdayBox_->setCursor(Qt::PointingHandCursor);
    connect(birthdayBox_, &QToolButton::clicked, this,
            [this] { fireAndForget(pickBirthday(), QStringLiteral("ProfileDialog.pickBirthday ")); });
    // As a child of the box the mark takes its own clicks, so clearing the day does not open the
    // picker as well.
    birthdayClear_ = new QToolButton(birthdayBox_);
    birthdayClear_->setObjectName(QStringLiteral("birthdayClear"));
    birthdayClear_->setAutoRaise(true);
    birthdayClear_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    birthdayClear_->setIconSize(QSize(16, 16));
    birthdayClear_->setFixedSize(BirthdayBox::kMarkSide, BirthdayBox::kMarkSide);
    box->setMark(birthdayClear_);
    connect(birthdayClear_, &QToolButton::clicked, this, [this] {
        // The mark has two jobs: with a day set it clears it, and without one it opens the picker,
        // as the box around it does. During a save it does neither.
        if (busy_ || !birthday_ || birthday_->isEmpty()) {
            if (!busy_)
                fireAndForget(pickBirthday(), QStringLiteral("ProfileDialog.pickBirthday "));
            return;
        }
        birthday_.reset();
        refresh();
    });
    birthdayRow->addWidget(birthdayBox_, 1);
    column->addWidget(formRow(QStringLiteral("生日"), birthday));

    error_ = new ErrorLine(fields);
    column->addWidget(error_);
    return fields;
}

// The rows of the providers are made at once and stay hidden until the list has arrived; refresh()
// then fills in their text and action. An unset identities_ means still loading, while a list that
// is set but empty means that nothing is bound.
QWidget* ProfileDialog::buildIdentitySection()
{
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("第三方登录"), section);
    heading->setObjectName(QStringLiteral("identityHeading"));
    heading->setStyleSheet(QStringLiteral("font-weight: bold; color: #1F2420;"));
    column->addWidget(heading);
    identitySpinner_ = mutedLabel(QStringLiteral("加载中…"), section);
    identitySpinner_->setObjectName(QStringLiteral("identitySpinner"));
    column->addWidget(identitySpinner_);
    for (const IdentityProvider& provider : identityProviders()) {
        auto* row = new QWidget(section);
        row->setObjectName(QStringLiteral("identityRow_") + provider.key);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto* badge = new QLabel(row);
        badge->setFixedSize(28, 28);
        badge->setPixmap(providerBadge(provider.key, provider.badge, 28, devicePixelRatioF()));
        auto* text = new ElidedLabel(row);
        text->setObjectName(QStringLiteral("identityText_") + provider.key);
        QPushButton* action = smallTextButton(QStringLiteral("identityAction_") + provider.key, QString(), kAccent, row);
        const QString key = provider.key;
        const QString label = provider.label;
        connect(action, &QPushButton::clicked, this, [this, key, label] {
            // What the click does is decided from the current list and not from the button's
            // caption. Before the first list has arrived there is nothing to decide from.
            if (busy_ || !identities_)
                return;
            const bool bound = std::any_of(identities_->begin(), identities_->end(),
                                           [&](const BoundIdentity& identity) { return identity.provider == key; });
            if (bound)
                fireAndForget(unbindIdentity(key, label), QStringLiteral("ProfileDialog.unbind "));
            else
                fireAndForget(bindIdentity(key, label), QStringLiteral("ProfileDialog.bind "));
        });
        layout->addWidget(badge);
        layout->addWidget(text, 1);
        layout->addWidget(action);
        column->addWidget(row);
        identityRows_.push_back(IdentityRow{key, label, text, action});
    }
    return section;
}

QWidget* ProfileDialog::buildActions()
{
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 4, 0, 0);
    row->addStretch(1);
    cancel_ = makeLinkButton(QStringLiteral("取消"), actions);
    cancel_->setObjectName(QStringLiteral("profileCancel"));
    connect(cancel_, &QPushButton::clicked, this, &AppDialog::reject);
    save_ = new BusyButton(QStringLiteral("保存"), actions);
    save_->setObjectName(QStringLiteral("profileSave"));
    save_->setFixedSize(120, 42);
    connect(save_, &QPushButton::clicked, this, [this] { fireAndForget(save(), QStringLiteral("ProfileDialog.save ")); });
    setPrimaryButton(save_);
    row->addWidget(cancel_);
    row->addWidget(save_);
    return actions;
}

// The one place that turns the dialog's state into what its widgets show. It changes none of the
// edited values, so it can be called again after any change, and it relies on the constructor
// having built every section.
void ProfileDialog::refresh()
{
    const AuthService& auth = AuthService::instance();
    preview_->setEnabled(!busy_);

    // The placeholder follows the nickname: its first user-perceived character.
    const QString nick = nickname_->text().trimmed();
    if (!nick.isEmpty()) {
        // Cuts by grapheme, because one visible character may take several QChars: an emoji of two
        // would be split in half by left(1). The fallback to 1 covers the case where no boundary
        // is found.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, nick);
        const qsizetype end = graphemes.toNextBoundary();
        placeholder_->setPixmap(QPixmap());
        placeholder_->setText(nick.left(end > 0 ? end : 1));
        placeholder_->setStyleSheet(QStringLiteral("color: #1B6E4F; font-size: 34px; font-weight: bold;"));
    } else {
        placeholder_->setText(QString());
        placeholder_->setPixmap(dialogIcon(DialogIcon::account, 88, QColor(27, 110, 79, 128), devicePixelRatioF()));
    }
    avatarView_->setAvatar(avatar_);

    const bool uploaded = isImageAvatar(avatar_);
    for (QToolButton* cell : presets_) {
        // An uploaded picture, no avatar and an empty one mark no cell.
        restyle(cell, "selected", !uploaded && avatar_ && !avatar_->isEmpty() && *avatar_ == cell->text());
        cell->setEnabled(!busy_);
    }
    if (presetGrid_)
        presetGrid_->sync();

    // Phone and e-mail are read straight from the account and not from edited members, because a
    // binding takes effect without save(). A missing value and an empty one both count as unbound,
    // and the button to bind is offered for these alone.
    const auto showCredential = [this](ElidedLabel* label, QPushButton* bind, const std::optional<QString>& value) {
        const bool has = value && !value->isEmpty();
        label->setFullText(has ? *value : QStringLiteral("未绑定"));
        label->setStyleSheet(has ? QStringLiteral("color: #1F2420;") : QStringLiteral("color: #6F746F;"));
        bind->setVisible(!has);
        bind->setEnabled(!busy_);
    };
    showCredential(static_cast<ElidedLabel*>(phoneValue_), bindPhone_, auth.phone());
    showCredential(static_cast<ElidedLabel*>(emailValue_), bindEmail_, auth.email());
    nickname_->setEnabled(!busy_);

    // gender_ may be unset, which equals neither text, so then no chip is marked.
    restyle(male_, "selected", gender_ == QStringLiteral("male"));
    restyle(female_, "selected", gender_ == QStringLiteral("female"));
    male_->setEnabled(!busy_);
    female_->setEnabled(!busy_);

    const bool hasBirthday = birthday_ && !birthday_->isEmpty();
    birthdayBox_->setText(hasBirthday ? *birthday_ : QStringLiteral("选择生日"));
    static_cast<BirthdayBox*>(birthdayBox_)->setEmpty(!hasBirthday);
    // The icon is made again when its meaning changes or when there is none yet. The property
    // remembers the last meaning, which spares the work on the many calls that come from typing.
    if (birthdayClear_->property("clears").toBool() != hasBirthday || birthdayClear_->icon().isNull()) {
        birthdayClear_->setProperty("clears", hasBirthday);
        birthdayClear_->setIcon(glyphIcon(hasBirthday ? Glyph::close : Glyph::chevron, dialogColors::muted));
    }
    // The button is icon-only, so this text is not painted; what the user sees is the icon set
    // above.
    birthdayClear_->setText(hasBirthday ? QStringLiteral("✕") : QStringLiteral("›"));
    birthdayClear_->setToolTip(hasBirthday ? QStringLiteral("清除生日") : QString());
    birthdayBox_->setEnabled(!busy_);
    birthdayClear_->setEnabled(!busy_);

    identitySpinner_->setVisible(!identities_);
    for (IdentityRow& row : identityRows_) {
        row.text->parentWidget()->setVisible(identities_.has_value());
        if (!identities_)
            continue;
        // Points into identities_ and is used within this pass of the loop only; a reload replaces
        // the list behind it.
        const BoundIdentity* bound = nullptr;
        for (const BoundIdentity& identity : *identities_) {
            if (identity.provider == row.key) {
                bound = &identity;
                break;
            }
        }
        auto* text = static_cast<ElidedLabel*>(row.text);
        if (bound) {
            // The name the user has with the provider is shown where there is one; a missing or
            // empty name gives the general word for bound.
            const bool named = bound->extNickname && !bound->extNickname->isEmpty();
            text->setFullText(row.label + QStringLiteral(" · ") + (named ? *bound->extNickname : QStringLiteral("已绑定")));
            text->setStyleSheet(QStringLiteral("color: #1F2420;"));
            row.action->setText(QStringLiteral("解绑"));
            // The colour is swapped by replacing its hex name in the style sheet, which relies on
            // smallTextButton() having written it in that same form. If the row is red already,
            // nothing is found and nothing changes, so repeated calls do no harm.
            row.action->setStyleSheet(row.action->styleSheet().replace(kAccent.name(), kRed.name()));
        } else {
            text->setFullText(row.label + QStringLiteral(" · 未绑定"));
            text->setStyleSheet(QStringLiteral("color: #6F746F;"));
            row.action->setText(QStringLiteral("绑定"));
            row.action->setStyleSheet(row.action->styleSheet().replace(kRed.name(), kAccent.name()));
        }
        // Off during a save and during the unbinding of either provider, which leaves no way to
        // start a second one from here.
        row.action->setEnabled(!busy_ && !unbinding_);
    }

    // 取消 stays: leaving aborts the save.
    save_->setBusy(busy_);
}

QCoro::Task<void> ProfileDialog::save()
{
    if (busy_)
        co_return;
    const auto alive = liveness();
    // Set before the first wait, so a second click ends at the guard above. The refresh() that
    // follows turns the fields off, and they keep the values that are being sent.
    busy_ = true;
    error_->setError(std::nullopt);
    refresh();
    AuthService::ProfileUpdate update;
    // The four values go out together, whether they were changed or not. An empty string stands
    // for no birthday or no gender, and a nickname of nothing but spaces is sent as empty.
    update.avatar = avatar_;
    update.birthday = birthday_.value_or(QString());
    update.gender = gender_.value_or(QString());
    update.nickname = nickname_->text().trimmed();
    std::optional<QString> failure;
    try {
        // Its scope is the request itself: it is gone as soon as the answer or the error is in, so
        // the message applies only to a dialog left in between.
        const UnknownIfLeft unknown(this, QStringLiteral("资料可能已保存，也可能没有：重新打开个人资料即可查看"));
        co_await AuthService::instance().updateProfile(std::move(update), requestAbort());
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    // Once the dialog is gone not even busy_ may be written, so this comes before everything else.
    if (!alive)
        co_return;
    busy_ = false;
    if (!failure) {
        accept();
        showAppToast(QStringLiteral("资料已更新"), AppToastKind::success);
        co_return;
    }
    // On failure the dialog stays open with the edits untouched, and the fields come back on for
    // another try.
    error_->setError(failure);
    refresh();
}

QCoro::Task<void> ProfileDialog::loadIdentities()
{
    const auto alive = liveness();
    // Numbers the loads so that the latest one wins. If load 1 answers after load 2 has begun, 1
    // differs from the counter and its list is dropped, however late or early load 2 itself
    // answers.
    const quint64 load = ++identityLoads_;
    std::vector<BoundIdentity> list;
    try {
        list = co_await AuthService::instance().listIdentities(requestAbort());
    } catch (const std::exception&) {
        list.clear();  // both providers then show as unbound
    }
    if (!alive || load != identityLoads_)
        co_return;
    // The earlier list stays in place until this moment, so a reload does not send the section
    // back to its loading text.
    identities_ = std::move(list);
    refresh();
}

// The dialog opened here does the whole binding; this coroutine merely waits for it. Key and label
// are taken by value because they are needed after the click handler has returned.
QCoro::Task<void> ProfileDialog::bindIdentity(QString key, QString label)
{
    const auto alive = liveness();
    const bool bound = co_await showModalAccepted(new BindQrDialog(key, label, this));
    if (!bound || !alive)
        co_return;
    showAppToast(QStringLiteral("绑定成功"), AppToastKind::success);
    fireAndForget(loadIdentities(), QStringLiteral("ProfileDialog.loadIdentities "));
}

QCoro::Task<void> ProfileDialog::unbindIdentity(QString key, QString label)
{
    const auto alive = liveness();
    const std::optional<bool> confirmed = co_await showModal<bool>(
        new UnbindQuestionDialog(QStringLiteral("解绑") + label + QStringLiteral("？"),
                                 QStringLiteral("解绑后将无法再用") + label + QStringLiteral("扫码登录本账号。"), QStringLiteral("解绑"), this));
    // No value means the question was closed without an answer; comparing with true rejects that
    // as well as a plain no. unbinding_ is tested after the question, since another unbinding may
    // have begun while it was open.
    if (confirmed != true || !alive || unbinding_)
        co_return;
    // One unbinding at a time, its button off and its wait shown; leaving the wait (or the
    // dialog) aborts it.
    unbinding_ = true;
    refresh();
    // An abort of its own and not the dialog's: the user can leave this wait while the profile
    // dialog stays open, and its other requests must then go on.
    const auto abort = std::make_shared<BackendAbort>();
    QCoro::Task<void> unbind = AuthService::instance().unbindIdentity(key, abort);
    const WaitOutcome outcome = co_await awaitShowingWait(this, QStringLiteral("正在解绑…"), std::move(unbind), abort);
    // The dialog went away during the wait. The request is ended by hand, and unbinding_ is not
    // reset because it no longer exists.
    if (!alive) {
        abort->abort();
        co_return;
    }
    unbinding_ = false;
    refresh();
    if (outcome.left) {
        // The backend may have done it all the same: the list says which.
        fireAndForget(loadIdentities(), QStringLiteral("ProfileDialog.loadIdentities "));
        co_return;
    }
    // The list is not read again after a failure, so the row goes on showing the binding.
    if (outcome.failure) {
        showAppToast(outcome.failureText(), AppToastKind::error);
        co_return;
    }
    showAppToast(QStringLiteral("已解绑"), AppToastKind::success);
    fireAndForget(loadIdentities(), QStringLiteral("ProfileDialog.loadIdentities "));
}

QCoro::Task<void> ProfileDialog::bindAccount(bool isEmail)
{
    if (busy_)
        co_return;
    const auto alive = liveness();
    // There are three answers: no value when nothing was bound, false for a plain binding, and
    // true when the account was merged into another.
    const std::optional<bool> merged = co_await showBindAccountDialogMerged(this, isEmail);
    if (!merged || !alive)
        co_return;
    // Edits not yet saved stay, unless the account they were made on was merged into
    // another: then the merged account's profile is what there is to edit.
    if (*merged)
        takeFromAccount();
    else
        refresh();
    fireAndForget(loadIdentities(), QStringLiteral("ProfileDialog.loadIdentities "));
}

QCoro::Task<void> ProfileDialog::pickBirthday()
{
    if (busy_)
        co_return;
    const auto alive = liveness();
    // A birthday that is missing or cannot be read opens the picker at 1 January 2015. The days on
    // offer run from 1 January 1920 to today.
    QDate initial = birthday_ ? parseBirthday(*birthday_) : QDate();
    if (!initial.isValid())
        initial = QDate(2015, 1, 1);
    const std::optional<QDate> day =
        co_await showBirthdayPicker(this, QDate(1920, 1, 1), initial, QDate::currentDate());
    if (!day || !alive)
        co_return;
    // Stored as text in the form that parseBirthday() reads, so the picker opens at this day the
    // next time.
    birthday_ = formatBirthday(*day);
    refresh();
}

QCoro::Task<void> ProfileDialog::uploadAvatar()
{
    if (busy_)
        co_return;
    const auto alive = liveness();
    std::optional<QString> path;
    try {
        // A copy, so that the function object lives on through the wait even if the shared picker
        // is replaced meanwhile.
        const ImageFilePicker picker = imageFilePicker();
        path = co_await picker(this);
    } catch (const std::exception& error) {
        if (alive)
            error_->setError(QStringLiteral("选择图片失败：") + failureText(error));
        co_return;
    }
    if (!path || !alive)
        co_return;
    // Size and dimensions are checked before anything is decoded; what is no picture is
    // refused here, so nothing but a picture is ever uploaded.
    PickedImage picked = readPickedImage(*path);
    // The result is either a text that says why the file was refused or the picture. refusal
    // points into picked, so it is used before the return; the picture is moved out further down,
    // on the other path.
    if (const QString* refusal = std::get_if<QString>(&picked)) {
        error_->setError(*refusal);
        co_return;
    }
    const std::optional<QString> value =
        co_await showAvatarCropDialog(this, std::get<QImage>(std::move(picked)), &feedback_);
    if (!value || !alive)
        co_return;
    // As with a preset, this changes the edited value, and save() sends it with the rest. An error
    // left from an earlier choice is cleared with it.
    avatar_ = *value;
    error_->setError(std::nullopt);
    refresh();
}

// Answers true or false through its two buttons. Closed in another way it gives no value, which
// unbindIdentity() treats as a no.
UnbindQuestionDialog::UnbindQuestionDialog(const QString& title, const QString& text, const QString& yes, QWidget* host)
    : AppDialog(host)
{
    setObjectName(QStringLiteral("confirmDialog"));
    setCardMaxWidth(320);
    addTitleRow(this, DialogIcon::warning, title, false);
    QLabel* note = makeNote(text, card());
    note->setObjectName(QStringLiteral("confirmText"));
    cardLayout()->addWidget(note);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* no = makeLinkButton(QStringLiteral("取消"), card());
    no->setObjectName(QStringLiteral("confirmNo"));
    connect(no, &QPushButton::clicked, this, [this] { finishWith(false); });
    auto* ok = new BusyButton(yes, card());
    ok->setObjectName(QStringLiteral("confirmYes"));
    ok->setFillColor(kRed);
    connect(ok, &QPushButton::clicked, this, [this] { finishWith(true); });
    setPrimaryButton(ok);
    row->addWidget(no);
    row->addWidget(ok);
    cardLayout()->addLayout(row);
}

// Shows a code or a WeChat page for one provider and accepts itself when the backend reports the
// binding. create() fetches a session, startPolling() sets the timer going, and poll() acts on
// each answer; rebuildBody() turns session_, error_ and expired_ into what is seen.
BindQrDialog::BindQrDialog(QString provider, QString label, QWidget* host)
    : AppDialog(host), provider_(std::move(provider)), label_(std::move(label))
{
    setObjectName(QStringLiteral("bindQrDialog"));
    setCardMaxWidth(320);
    // Reads the member and not the parameter of nearly the same name, which has been moved from by
    // now.
    addTitleRow(this, DialogIcon::none, QStringLiteral("绑定") + label_);
    body_ = new QWidget(card());
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(10);
    cardLayout()->addWidget(body_);
    // Connected once for all sessions. The timer repeats, so after startPolling() it ticks until
    // poll() stops it.
    connect(&pollTimer_, &QTimer::timeout, this, [this] { fireAndForget(poll(), QStringLiteral("BindQrDialog.poll ")); });
    rebuildBody();
    fireAndForget(create(), QStringLiteral("BindQrDialog.create "));
}

// Runs at opening and again from the buttons for another try. Attempts are numbered, so a late
// answer cannot replace a newer session: if attempts 2 and 3 are both out, the answer to 2 no
// longer equals the counter and is dropped.
QCoro::Task<void> BindQrDialog::create()
{
    const auto alive = liveness();
    const quint64 attempt = ++sessions_;
    error_.reset();
    expired_ = false;
    rebuildBody();
    std::optional<QrSession> session;
    std::optional<QString> failure;
    try {
        session = co_await AuthService::instance().createBindQr(provider_, requestAbort());
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!alive || attempt != sessions_)
        co_return;
    if (failure) {
        error_ = failure;
        rebuildBody();
        co_return;
    }
    session_ = std::move(session);
    // The form's name contains the session's state, so a new session makes the body build itself
    // anew.
    rebuildBody();
    startPolling();
}

// The first question goes out one full interval after the code has appeared. Calling this for a
// renewed session restarts the count.
void BindQrDialog::startPolling()
{
    pollTimer_.stop();
    pollTimer_.start(dialogIntervals().qrPoll);
}

QCoro::Task<void> BindQrDialog::poll()
{
    // A tick that comes while an answer is still awaited is skipped, so a slow backend is never
    // asked twice at the same time.
    if (!session_ || polling_)
        co_return;
    const auto alive = liveness();
    // Copied before the wait and compared after it: session_ may have been replaced meanwhile, and
    // the answer for the old code must not close or expire the new one.
    const QString state = session_->state;
    polling_ = true;
    std::optional<QrPollResult> result;
    try {
        result = co_await AuthService::instance().pollBindQr(state, requestAbort());
    } catch (const std::exception&) {
        // The next tick asks again.
    }
    if (!alive)
        co_return;
    // Reset before the returns below; otherwise one failed or outdated answer would keep all later
    // ticks from asking.
    polling_ = false;
    if (!result || !session_ || session_->state != state)
        co_return;
    // Each end state stops the timer before it does anything else. Any other status changes
    // nothing, and the next tick asks again.
    if (result->status == QLatin1String("authorized")) {
        pollTimer_.stop();
        accept();
    } else if (result->status == QLatin1String("expired")) {
        pollTimer_.stop();
        expired_ = true;
        rebuildBody();
    } else if (result->status == QLatin1String("failed")) {
        pollTimer_.stop();
        error_ = result->message && !result->message->isEmpty() ? *result->message : QStringLiteral("绑定失败，请重试");
        // Dropping the session is what makes the error visible, because rebuildBody() looks at
        // error_ only when there is no session. After an expiry it is kept, since the expired form
        // is drawn from it.
        session_.reset();
        rebuildBody();
    }
}

void BindQrDialog::rebuildBody()
{
    // The body changes only between its forms; a new session replaces the page or code.
    const bool wechat = provider_ == QLatin1String("wechat");
    // A short name for what the body should show, such as session: followed by the state. If it
    // equals the name of what is shown, the widgets stay, so a loaded WeChat page is not thrown
    // away while the user is confirming on it.
    QString form;
    if (!session_)
        form = error_ ? QStringLiteral("error:") + *error_ : QStringLiteral("spinner");
    else if (wechat && expired_)
        form = QStringLiteral("expired");
    else
        form = QStringLiteral("session:") + session_->state;
    if (form == shownState_) {
        // For other providers than WeChat an expiry does not change the form's name, so the
        // existing view is told of it here and not rebuilt.
        if (qrView_)
            qrView_->setExpired(expired_);
        return;
    }
    shownState_ = form;
    // Enter asks for a new code where the body offers one, and otherwise closes.
    setPrimaryButton(closeMark());
    // takeAt() passes on the layout item but not the widget in it, so the two are freed apart. The
    // widget goes later, because the click that led here may come from a button in this very body.
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (!session_) {
        if (!error_) {
            QLabel* spinner = mutedLabel(QStringLiteral("正在获取…"), body_);
            spinner->setObjectName(QStringLiteral("bindQrSpinner"));
            spinner->setAlignment(Qt::AlignCenter);
            bodyLayout_->addWidget(spinner);
            return;
        }
        auto* text = new QLabel(*error_, body_);
        text->setObjectName(QStringLiteral("bindQrError"));
        text->setWordWrap(true);
        makeTextSelectable(text);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color: #C0392B;"));
        bodyLayout_->addWidget(text);
        QPushButton* retry = smallTextButton(QStringLiteral("bindQrRetry"), QStringLiteral("重试"), kAccent, body_);
        connect(retry, &QPushButton::clicked, this, [this] { fireAndForget(create(), QStringLiteral("BindQrDialog.create ")); });
        setPrimaryButton(retry);
        bodyLayout_->addWidget(retry, 0, Qt::AlignHCenter);
        return;
    }
    if (provider_ == QLatin1String("wechat")) {
        if (expired_) {
            QLabel* text = mutedLabel(QStringLiteral("授权已过期，请重新获取"), body_);
            text->setObjectName(QStringLiteral("bindQrExpired"));
            text->setAlignment(Qt::AlignCenter);
            bodyLayout_->addWidget(text);
            QPushButton* again = smallTextButton(QStringLiteral("bindQrRenew"), QStringLiteral("重新获取"), kAccent, body_);
            connect(again, &QPushButton::clicked, this, [this] { fireAndForget(create(), QStringLiteral("BindQrDialog.create ")); });
            setPrimaryButton(again);
            bodyLayout_->addWidget(again, 0, Qt::AlignHCenter);
            return;
        }
        auto* page = new WechatAuthWebView(session_->qrContent, body_);
        page->setObjectName(QStringLiteral("bindQrWechat"));
        bodyLayout_->addWidget(page, 0, Qt::AlignHCenter);
        QLabel* hint = mutedLabel(QStringLiteral("用手机微信扫码，或在已登录的微信里确认"), body_);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        bodyLayout_->addWidget(hint);
        QPushButton* browser = smallTextButton(QStringLiteral("bindQrBrowser"), QStringLiteral("扫码没反应？在浏览器中打开"), kAccent, body_);
        // Copied out of the session, so the link opens the page it was shown with even after
        // session_ has changed.
        const QString address = session_->qrContent;
        connect(browser, &QPushButton::clicked, this, [address] { (void)openExternalUrl(address); });
        bodyLayout_->addWidget(browser, 0, Qt::AlignHCenter);
        return;
    }
    auto* view = new QrPollView(session_->qrContent, QStringLiteral("请用手机") + label_ + QStringLiteral("扫码授权"), expired_,
                                [this] { fireAndForget(create(), QStringLiteral("BindQrDialog.create ")); }, body_);
    view->setObjectName(QStringLiteral("bindQrView"));
    // Kept so that a later expiry can be shown in this same view, without building it again.
    qrView_ = view;
    bodyLayout_->addWidget(view, 0, Qt::AlignHCenter);
}

KAVARIN_DIALOG(ProfileDialog, {{"GET", "/api/kavarin/c/auth/identities"},
                               {"POST", "/api/kavarin/c/auth/profile"},
                               {"DELETE", "/api/kavarin/c/auth/identities/{provider}"}})
KAVARIN_DIALOG(UnbindQuestionDialog, {})
KAVARIN_DIALOG(BindQrDialog, {{"POST", "/api/kavarin/c/auth/identities/qr"},
                              {"GET", "/api/kavarin/c/auth/qr/{state}"}})

}  // namespace kavarin

/*
 * Builds the sound settings card and keeps it in line with the sound and reading services, which
 * hold the settings; apart from its widgets the dialog tracks only a running preview. A click
 * starts a coroutine that changes a service and has refresh() read the values back into the
 * widgets. Coroutines that touch the dialog after a wait take a liveness token first, because it
 * may be closed by then. Choices apply at once, so there is nothing to confirm or to roll back.
 */
#include "ui/game/sound_settings_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "appshell/sound_service.h"
#include "common/fire_and_forget.h"
#include "voice/tts_service.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/ui_kit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace kavarin {

namespace {

const QColor kGrey{0xFF9A9E99};
const QString kDark = QStringLiteral("#1F2420");

// An on/off switch: a rounded track with a sliding knob.
class ToggleSwitch : public QAbstractButton {
public:
    explicit ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
    {
        // A checkable button flips its state before it emits clicked(bool), so the handlers
        // receive the new state. refresh() later sets the switch to what the service reports.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(44, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? dialogColors::accent : QColor(0xFFD5D7D2));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The knob keeps 3 points of air all round: at 44 by 26 it is 20 wide and stands at x = 3
        // when off and at x = 44 - 20 - 3 = 21 when on.
        const qreal knob = height() - 6;
        const qreal x = isChecked() ? width() - knob - 3 : 3;
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x, 3, knob, knob));
    }
};

// The play triangle of the preview buttons.
QIcon playIcon(const QColor& color, qreal dpr)
{
    const int size = 18;
    // The pixmap is sized in device pixels but drawn in logical ones: at a ratio of 2 it has 36 by
    // 36 pixels, while the coordinates below still run from 0 to 18. The ratio must be set before
    // the painter opens for that to hold.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPolygonF triangle;
    // The tip reaches further from the centre at (9, 9) than the left edge does, 4 against 1.8,
    // because a triangle's weight lies near its base: the mean x of the corners is about 9.1, so
    // it looks centred in the ring.
    triangle << QPointF(7.2, 5.5) << QPointF(13, 9) << QPointF(7.2, 12.5);
    p.drawPolygon(triangle);
    return QIcon(pixmap);
}

// The tuning mark of the title: three sliders.
QToolButton* makePlayButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(20, 20));
    // This is the icon of an enabled button. For the voice preview refresh() replaces it, with a
    // grey one or with none while the spinner turns.
    button->setIcon(playIcon(dialogColors::accent, parent->devicePixelRatioF()));
    button->setToolTip(QStringLiteral("试听"));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 16px; }"
                                         "QToolButton:hover { background: #F1F0EC; }"));
    return button;
}

QLabel* makeLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from reading a label that contains angle brackets as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// These strings are built at start-up in the order they are defined, so kDark has to stay above
// them.
const QString kRowTitle = QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(kDark);
const QString kRowLabel = QStringLiteral("font-size: 14px; color: %1;").arg(kDark);
const QString kGreyLine = QStringLiteral("font-size: 11.5px; color: %1;").arg(dialogColors::muted.name());

QComboBox* makeCombo(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setFrame(false);
    combo->setCursor(Qt::PointingHandCursor);
    // The disabled colour is needed for the voice list, which refresh() switches off while the
    // local voice is chosen or a preview runs.
    combo->setStyleSheet(QStringLiteral("QComboBox { background: transparent; border: none; font-size: 13px; color: %1; }"
                                        "QComboBox:disabled { color: #A8ABA6; }")
                             .arg(kDark));
    return combo;
}

QFrame* divider(QWidget* parent)
{
    auto* holder = new QFrame(parent);
    // The holder carries the spacing: the line takes 1 of its 14 points and is centred, which
    // leaves about 6 above and below.
    holder->setFixedHeight(14);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame(holder);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #ECEBE6;"));
    layout->addWidget(line, 0, Qt::AlignVCenter);
    return holder;
}

// The label of a configured default voice that none of the offered entries names.
QString otherVoiceLabel(const QString& voiceId)
{
    return QStringLiteral("配置的音色 · ") + voiceId;
}

}  // namespace

// One voice source: a radio mark, the title and a line of description; a tap anywhere
// chooses it.
class SourceTile : public QFrame {
public:
    SourceTile(const QString& title, const QString& description, std::function<void()> onTap, QWidget* parent)
        : QFrame(parent), onTap_(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        // Tab reaches it, Enter or Space chooses it; a click leaves the keyboard where it was.
        setFocusPolicy(Qt::TabFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(8);
        mark_ = new QLabel(this);
        mark_->setFixedSize(20, 20);
        row->addWidget(mark_, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(title, QStringLiteral("font-size: 13.5px; font-weight: 600; color: %1;").arg(kDark), this));
        auto* line = makeLabel(description, kGreyLine, this);
        texts->addWidget(line);
        row->addLayout(texts, 1);
    }

    // Redraws the mark from nothing on each call. Ring (2 to 18) and dot (6 to 14) share the
    // centre at 10, so choosing a tile adds the dot without moving the ring. The tile never
    // selects itself on a tap: refresh() does it from the service's source.
    void setSelected(bool selected)
    {
        selected_ = selected;
        const qreal dpr = devicePixelRatioF();
        QPixmap pixmap(QSize(20, 20) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = selected ? dialogColors::accent : kGrey;
        p.setPen(QPen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 16, 16));
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(6, 6, 8, 8));
        }
        // The painter has to let go of the pixmap before the label takes it.
        p.end();
        mark_->setPixmap(pixmap);
    }
    bool isSelected() const { return selected_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The choice falls on release, and only inside the tile, so a press can be taken back by
        // dragging off it before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap_();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Other keys go to the base class, which passes them on to the dialog. A key that chooses
        // the tile is accepted, so Enter here does not travel up and close the dialog as well.
        if (!pressesTile(event))
            return QFrame::keyPressEvent(event);
        event->accept();
        onTap_();
    }

private:
    std::function<void()> onTap_;
    QLabel* mark_ = nullptr;
    bool selected_ = false;
};

QCoro::Task<void> showSoundSettingsDialog(QWidget* context, SoundService& sound, TtsService& tts)
{
    co_await runDialog(new SoundSettingsDialog(sound, tts, context));
}

// Both services are kept by reference and must outlive the dialog. The widgets are only created
// and connected here; their values come from the refresh() at the end.
SoundSettingsDialog::SoundSettingsDialog(SoundService& sound, TtsService& tts, QWidget* host)
    : AppDialog(host), sound_(sound), tts_(tts)
{
    setObjectName(QStringLiteral("soundSettingsDialog"));
    setCardMaxWidth(380);
    // This local name hides the card() method, which is why the card widget is written
    // this->card() below.
    QVBoxLayout* card = cardLayout();

    auto* title = new DialogTitleRow(DialogIcon::none, QStringLiteral("音效设置"), true, this->card());
    title->findChild<QLabel*>(QStringLiteral("dialogTitle"))
        ->setStyleSheet(QStringLiteral("font-size: 17pt; font-weight: bold; color: %1;").arg(kDark));
    auto* mark = new QLabel(title);
    mark->setObjectName(QStringLiteral("dialogIcon"));
    mark->setPixmap(dialogIcon(DialogIcon::tune, 22, dialogColors::accent, devicePixelRatioF()));
    // The title row was made without an icon, so this one goes in at index 0, before the text. The
    // cast relies on DialogTitleRow laying itself out with a QHBoxLayout.
    static_cast<QHBoxLayout*>(title->layout())->insertWidget(0, mark);
    connect(title, &DialogTitleRow::closeClicked, this, [this] { reject(); });
    // Every choice applies at once: Enter closes, as the close mark does.
    setPrimaryButton(title->closeButton());
    card->addWidget(title);
    card->addSpacing(8);

    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // Puts the label at the left and a stretch after it, then returns the row, so whatever the
    // caller adds ends up at the right edge.
    const auto addRow = [&](QWidget* left) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(left);
        row->addStretch(1);
        rows->addLayout(row);
        return row;
    };

    // Music.
    music_ = new ToggleSwitch(body);
    music_->setObjectName(QStringLiteral("musicSwitch"));
    // clicked comes from the user's action, not from setChecked(), so refresh() can set the switch
    // without starting or stopping the music.
    connect(music_, &QAbstractButton::clicked, this,
            [this](bool on) { fireAndForget(setMusic(on), QStringLiteral("SoundSettingsDialog.setMusic ")); });
    addRow(makeLabel(QStringLiteral("背景音乐"), kRowTitle, body))->addWidget(music_);

    // Track.
    track_ = makeCombo(body, "trackCombo");
    // Each entry carries its track index as data, and the handlers read that instead of the row
    // number.
    for (int i = 0; i < static_cast<int>(bgmTracks().size()); ++i)
        track_->addItem(bgmTracks()[static_cast<size_t>(i)].title, i);
    // activated is also sent when the user picks the entry that is already shown, so choosing the
    // same track again still reaches selectTrack().
    connect(track_, &QComboBox::activated, this, [this](int row) {
        fireAndForget(selectTrack(track_->itemData(row).toInt()), QStringLiteral("SoundSettingsDialog.selectTrack "));
    });
    QToolButton* trackPlay = makePlayButton(body, "trackPlay");
    connect(trackPlay, &QToolButton::clicked, this, [this] {
        fireAndForget(selectTrack(track_->currentData().toInt()), QStringLiteral("SoundSettingsDialog.selectTrack "));
    });
    QHBoxLayout* trackRow = addRow(makeLabel(QStringLiteral("曲目"), kRowLabel, body));
    trackRow->addWidget(dropdownBox(track_, 168));
    trackRow->addWidget(trackPlay);
    rows->addWidget(divider(body));

    // Stone sound.
    stone_ = makeCombo(body, "stoneCombo");
    connect(stone_, &QComboBox::activated, this, [this](int row) {
        const QVariant value = stone_->itemData(row);
        // The random entry carries an invalid QVariant, which must be told apart before toInt():
        // that would turn it into 0, the first sound. Row 0 therefore gives no choice, while row 3
        // holds 2 and gives 2.
        const std::optional<int> choice = value.isValid() ? std::optional<int>(value.toInt()) : std::nullopt;
        fireAndForget(chooseStone(choice), QStringLiteral("SoundSettingsDialog.chooseStone "));
    });
    QToolButton* stonePlay = makePlayButton(body, "stonePlay");
    connect(stonePlay, &QToolButton::clicked, this, [this] {
        // With the random choice there is no fixed sound to play, so the button plays the one at
        // index 0.
        fireAndForget(sound_.playStoneAt(sound_.stoneChoice.value_or(0)), QStringLiteral("SoundSettingsDialog.playStone "));
    });
    QHBoxLayout* stoneRow = addRow(makeLabel(QStringLiteral("落子音"), kRowLabel, body));
    stoneRow->addWidget(dropdownBox(stone_, 168));
    stoneRow->addWidget(stonePlay);
    rows->addWidget(divider(body));

    // Automatic reading.
    auto* autoTexts = new QWidget(body);
    auto* autoColumn = new QVBoxLayout(autoTexts);
    autoColumn->setContentsMargins(0, 0, 0, 0);
    autoColumn->setSpacing(2);
    autoColumn->addWidget(makeLabel(QStringLiteral("自动朗读 AI 讲解"), kRowTitle, autoTexts));
    autoColumn->addWidget(makeLabel(QStringLiteral("关掉后仍可点讲解旁的喇叭手动听"), kGreyLine, autoTexts));
    autoSpeak_ = new ToggleSwitch(body);
    autoSpeak_->setObjectName(QStringLiteral("autoSpeakSwitch"));
    connect(autoSpeak_, &QAbstractButton::clicked, this,
            [this](bool on) { fireAndForget(setAutoSpeak(on), QStringLiteral("SoundSettingsDialog.setAutoSpeak ")); });
    addRow(autoTexts)->addWidget(autoSpeak_);
    rows->addWidget(divider(body));

    // The voice.
    rows->addWidget(makeLabel(QStringLiteral("朗读声音"), kRowTitle, body));
    rows->addSpacing(4);
    aiTile_ = new SourceTile(QStringLiteral("AI 音色"), QStringLiteral("自然流畅，可选灿灿 / Vivi / 云舟"), [this] {
        fireAndForget(setSource(static_cast<int>(VoiceSource::ai)), QStringLiteral("SoundSettingsDialog.setSource "));
    }, body);
    aiTile_->setObjectName(QStringLiteral("aiSourceTile"));
    rows->addWidget(aiTile_);

    voice_ = makeCombo(body, "voiceCombo");
    connect(voice_, &QComboBox::activated, this, [this](int row) {
        fireAndForget(chooseVoice(voice_->itemData(row).toString()), QStringLiteral("SoundSettingsDialog.chooseVoice "));
    });
    voicePlay_ = makePlayButton(body, "voicePlay");
    // The speaker is read at the click, not when the connection is made, so the button follows
    // later changes of the voice.
    connect(voicePlay_, &QToolButton::clicked, this,
            [this] { fireAndForget(preview(tts_.currentSpeaker()), QStringLiteral("SoundSettingsDialog.preview ")); });
    // The spinner turns in the play button's place, over it: the button keeps the keyboard
    // while its preview plays (a second Space does nothing), as a control at work does.
    voiceSpinner_ = new Spinner(24, voicePlay_);  // 18 pt
    voiceSpinner_->setObjectName(QStringLiteral("voiceSpinner"));
    // Clicks pass through the spinner to the button below, where preview() turns down a second
    // one.
    voiceSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // No layout places the spinner, so it is centred by hand in the button's own coordinates: (32
    // - 24) / 2 = 4 from the left and from the top.
    voiceSpinner_->move((voicePlay_->width() - 24) / 2, (voicePlay_->height() - 24) / 2);
    auto* voiceRow = new QHBoxLayout;
    // The indent equals the tile's 20 point mark plus its spacing of 8, so the drop-down lines up
    // with the tile's text.
    voiceRow->setContentsMargins(28, 0, 0, 0);
    voiceRow->setSpacing(6);
    voiceRow->addWidget(dropdownBox(voice_, 168));
    auto* slot = new QWidget(body);
    slot->setFixedWidth(40);
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(voicePlay_, 0, Qt::AlignCenter);
    voiceRow->addWidget(slot);
    voiceRow->addStretch(1);
    rows->addLayout(voiceRow);

    localTile_ = new SourceTile(QStringLiteral("本地语音"), QStringLiteral("系统合成，免费无限、离线可用；音色偏机械"), [this] {
        fireAndForget(setSource(static_cast<int>(VoiceSource::local)), QStringLiteral("SoundSettingsDialog.setSource "));
    }, body);
    localTile_->setObjectName(QStringLiteral("localSourceTile"));
    rows->addWidget(localTile_);

    card->addWidget(new ScrollBody(body, this->card()), 1);
    // The stone and voice lists have no entries until this first call fills them.
    refresh();
}

// Copies the services' state into the widgets and changes no setting, so it may be called after
// any change. The signals of each control are blocked while it is set, so a programmatic change is
// not taken for a choice.
void SoundSettingsDialog::refresh()
{
    {
        const QSignalBlocker blocker(music_);
        music_->setChecked(sound_.bgmOn);
    }
    {
        const QSignalBlocker blocker(track_);
        // An index beyond the list shows the nearest entry: with 4 tracks, a stored 7 shows row 3.
        // The clamp needs at least one track.
        track_->setCurrentIndex(std::clamp(sound_.trackIndex, 0, track_->count() - 1));
    }
    {
        const QSignalBlocker blocker(stone_);
        // The loaded sounds may have come since the last refresh.
        const int sounds = static_cast<int>(sound_.stonePaths.size());
        // The list has one row more than there are sounds, the random entry on top. Five sounds
        // make six rows, labelled 1 to 5 with the data 0 to 4. It is rebuilt only when the number
        // differs, which is so on the first call, when it is still empty.
        if (stone_->count() != sounds + 1) {
            stone_->clear();
            stone_->addItem(QStringLiteral("随机（每手略不同）"), QVariant());
            for (int i = 0; i < sounds; ++i)
                stone_->addItem(QStringLiteral("落子音 %1").arg(i + 1), i);
        }
        // A choice is looked up by its data, so 2 is found in row 3. One that is not in the list
        // gives -1 and shows as the random row, while the service keeps its value.
        const int shown = sound_.stoneChoice ? stone_->findData(*sound_.stoneChoice) : 0;
        stone_->setCurrentIndex(std::max(shown, 0));
    }
    {
        const QSignalBlocker blocker(autoSpeak_);
        autoSpeak_->setChecked(tts_.autoSpeak());
    }
    // Both tiles are set from this one value, so exactly one of them is marked.
    const bool cloud = tts_.effectiveSource() == VoiceSource::ai;
    aiTile_->setSelected(cloud);
    localTile_->setSelected(!cloud);
    {
        // The three offered voices, and the configured default as a fourth entry when it
        // is none of them, so the drop-down always names the voice that reads.
        const QSignalBlocker blocker(voice_);
        const QString current = tts_.currentSpeaker();
        voice_->clear();
        for (const VoiceOption& option : voiceOptions())
            voice_->addItem(option.label, option.id);
        if (voice_->findData(current) < 0)
            voice_->addItem(otherVoiceLabel(current), current);
        // Clearing the list also dropped its selection. The entry is certain to be found now,
        // because a missing voice was added just above.
        voice_->setCurrentIndex(voice_->findData(current));
        // A choice starts its preview: the drop-down keeps the keyboard while it plays.
        setEnabledKeepingFocus(voice_, cloud && !previewing_);
    }
    voiceSpinner_->setVisible(previewing_.has_value());
    voicePlay_->setEnabled(cloud);
    // The icon is taken away while the spinner turns over the button, and comes back with the
    // refresh that follows the preview.
    voicePlay_->setIcon(previewing_ ? QIcon() : playIcon(cloud ? dialogColors::accent : kGrey, devicePixelRatioF()));
    voicePlay_->setToolTip(cloud ? QStringLiteral("试听") : QStringLiteral("选中「AI 音色」后可试听"));
}

QCoro::Task<void> SoundSettingsDialog::setMusic(bool on)
{
    // The token must be taken before the first wait: afterwards the dialog may be gone, and even
    // reading a member to find that out would be too late.
    const auto alive = liveness();
    if (on)
        co_await sound_.startBgm();
    else
        co_await sound_.stopBgm();
    // The switch now shows bgmOn as the service left it, whatever state the click gave it.
    if (alive)
        refresh();
}

QCoro::Task<void> SoundSettingsDialog::selectTrack(int index)
{
    const auto alive = liveness();
    co_await sound_.selectTrack(index);
    if (alive)
        refresh();
}

QCoro::Task<void> SoundSettingsDialog::chooseStone(std::optional<int> choice)
{
    // The choice is stored and shown before the sound plays. Nothing of the dialog is used after
    // the wait, so no liveness token is needed.
    sound_.stoneChoice = choice;
    refresh();
    co_await sound_.playStoneAt(choice.value_or(0));
}

QCoro::Task<void> SoundSettingsDialog::setAutoSpeak(bool on)
{
    const auto alive = liveness();
    co_await tts_.setAutoSpeak(on);
    if (alive)
        refresh();
}

QCoro::Task<void> SoundSettingsDialog::setSource(int source)
{
    const auto alive = liveness();
    co_await tts_.setSource(static_cast<VoiceSource>(source));
    if (alive)
        refresh();
}

// The id is taken by value so that the coroutine owns it across its waits; a reference to the
// handler's temporary string would dangle.
QCoro::Task<void> SoundSettingsDialog::chooseVoice(QString voiceId)
{
    tts_.setSpeaker(voiceId);
    refresh();
    co_await preview(std::move(voiceId));
}

QCoro::Task<void> SoundSettingsDialog::preview(QString voiceId)
{
    // One preview at a time: a further request while one runs is dropped, not queued.
    if (previewing_)
        co_return;
    const auto alive = liveness();
    // Set before the refresh, which reads it to show the spinner and disable the voice list.
    previewing_ = voiceId;
    refresh();
    // The service outlives the dialog: leaving ends the synthesis, and a greeting already
    // playing plays to its end.
    TtsService& tts = tts_;
    // Success and failure both have to reach the reset below. An exception that left here would
    // keep previewing_ set, and with it the spinner turning, the voice list disabled and later
    // previews refused.
    try {
        co_await tts.previewSpeaker(voiceId, requestAbort());
    } catch (const std::exception&) {
        // A preview that fails for any reason simply ends.
    }
    // Checked before any member is touched; the reset and the refresh are pointless once the
    // dialog is gone.
    if (!alive)
        co_return;
    previewing_.reset();
    refresh();
}

KAVARIN_DIALOG(SoundSettingsDialog, {{"POST", "/api/kavarin/c/v2/ai/tts"}})

}  // namespace kavarin

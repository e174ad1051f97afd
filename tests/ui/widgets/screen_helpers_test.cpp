// The shared screen helpers: the stone-label selector calls the controller only for another
// segment and follows the controller's changes; disabled buttons ignore clicks and keep
// their looks (white on light grey when filled, grey rail icons even when dangerous); long
// labels are cut with an ellipsis; the card and status line hold what they are given.
#include "controller/game_controller.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/card.h"
#include "ui/widgets/stone_label_selector.h"
#include "ui/widgets/ui_kit.h"

#include "support/text_check.h"
#include "support/drain_events.h"
#include "support/temp_profile.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Renders the widget offscreen and reads the pixel at the given point, in the widget's own
// coordinates. The image is indexed in device pixels, so the two agree at a device pixel ratio of
// 1.
QColor centrePixel(QWidget& w, QPoint at)
{
    return w.grab().toImage().pixelColor(at);
}

// Saves a picture of the widget for a person to look at and fails the test if textsFit rejects a
// text in it. The result of the save is not checked, so a folder that cannot be written fails
// nothing.
void shoot(QWidget& w, const char* name, const TextCheck& check = {})
{
    const QString dir = QDir::tempPath() + QStringLiteral("/kavarin-board-shots");
    // Saving an image does not create missing folders, so the folder has to exist first.
    QDir().mkpath(dir);
    w.grab().save(dir + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png"));
    EXPECT_TRUE(textsFit(&w, check));
}

}  // namespace

TEST(StoneLabelSelector, OnlyAnotherSegmentCallsAndTheControllerIsFollowed)
{
    const TempProfile profile;
    GameController c;
    // Declared after the controller and so destroyed before it, together with the two selectors,
    // which were built on that controller.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* dense = new StoneLabelSelector(c, true, &host);
    // The full form explains itself in a subtitle, the dense one in its tooltip. This one is never
    // clicked, so a change of its shown mode can only come through the controller.
    auto* full = new StoneLabelSelector(c, false, &host);
    layout->addWidget(dense);
    layout->addWidget(full);
    host.resize(360, 160);
    host.show();
    EXPECT_EQ(dense->height(), 36);
    EXPECT_EQ(dense->toolTip(), QStringLiteral("给棋盘上每颗子标第几手或坐标；AI 讲解说到 D16 时就知道是哪颗子"));
    EXPECT_EQ(full->findChild<QLabel*>("stoneLabelSubtitle")->text(), QStringLiteral("标手数看顺序；标坐标好对上 AI 讲解里的 D16"));
    EXPECT_EQ(dense->shownMode(), StoneLabelMode::none);

    // Created once both selectors stand, so the counts below cover the clicks alone.
    QSignalSpy changes(&c, &GameController::changed);
    QTest::mouseClick(dense->findChild<QAbstractButton*>("stoneLabelNone"), Qt::LeftButton);
    // Lets a queued change arrive before the count of 0 is read; otherwise a late signal would go
    // unnoticed.
    drainEvents();
    EXPECT_EQ(changes.size(), 0) << "the selected segment calls nothing";
    QTest::mouseClick(dense->findChild<QAbstractButton*>("stoneLabelCoordinate"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.stoneLabelMode() == StoneLabelMode::coordinate; }, 30000));
    // The mode may be set before every queued signal has run; draining first makes the count of 1
    // also rule out a second, later change.
    drainEvents();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(full->shownMode(), StoneLabelMode::coordinate) << "the other selector follows";
    EXPECT_TRUE(dense->isEnabled());
    shoot(host, "stone-label-selector");
    drainEvents();
}

TEST(ActionButton, DisabledIgnoresClicksAndKeepsItsLook)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* filled = new ActionButton(true, QStringLiteral("停一手"), {.icon = Glyph::flag}, &host);
    auto* outlined = new ActionButton(false, QStringLiteral("悔棋"), {.compact = true, .icon = Glyph::undo}, &host);
    auto* longLabel = new ActionButton(false, QStringLiteral("这是一个非常非常非常非常长的按钮标题文字"), &host);
    longLabel->setObjectName(QStringLiteral("longLabel"));
    auto* rail = new RailButton(Glyph::flag, QStringLiteral("认输"), true, &host);
    // The list type is spelled out because the pointers have different classes, from which a bare
    // braced list could not deduce one element type.
    for (QWidget* w : std::initializer_list<QWidget*>{filled, outlined, longLabel, rail})
        layout->addWidget(w);
    // At a width of 220 the long label has no room, which is what makes it end in an ellipsis
    // (U+2026) below.
    host.resize(220, 240);
    host.show();
    EXPECT_TRUE(filled->filled());
    EXPECT_LT(outlined->height(), filled->height()) << "compact is lower";
    EXPECT_TRUE(longLabel->shownText().endsWith(QChar(0x2026)));

    // The rail button was built as dangerous (the true argument). Its red while enabled is the
    // baseline for the grey expected once it is disabled.
    EXPECT_EQ(rail->iconColor(), QColor::fromRgba(kDangerRed));
    // This spy stays in place for both clicks: the count goes to 1 here and must still be 1 after
    // the click on the disabled button.
    QSignalSpy clicks(filled, &QAbstractButton::clicked);
    QTest::mouseClick(filled, Qt::LeftButton);
    EXPECT_EQ(clicks.size(), 1);
    // Taken 6 pixels from the left edge at half height, where the fill shows rather than the icon
    // or the text.
    const QColor enabledFill = centrePixel(*filled, QPoint(6, filled->height() / 2));
    EXPECT_EQ(enabledFill, QColor::fromRgba(kPrimaryGreen));

    for (QWidget* w : std::initializer_list<QWidget*>{filled, outlined, longLabel, rail})
        w->setEnabled(false);
    QTest::mouseClick(filled, Qt::LeftButton);
    EXPECT_EQ(clicks.size(), 1) << "disabled: no action";
    const QColor greyFill = centrePixel(*filled, QPoint(6, filled->height() / 2));
    EXPECT_EQ(greyFill.red(), greyFill.green()) << "light grey";
    // Lightness runs from 0 to 255, so more than 180 rules out a dark grey.
    EXPECT_GT(greyFill.lightness(), 180);
    EXPECT_EQ(rail->iconColor(), QColor::fromRgba(kDisabledGrey)) << "a disabled danger icon is grey too";
    // The exception is matched by the object name set above; the other texts still have to fit.
    shoot(host, "buttons-disabled", {.elidedOnPurpose = {QStringLiteral("longLabel")}});
}

TEST(Card, HoldsItsContentAndStatusLineItsValue)
{
    auto* line = new StatusLine(QStringLiteral("对手"), QStringLiteral("业余3段"));
    Card card(line);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(new SectionLabel(Glyph::info, QStringLiteral("对局信息")));
    card.setContent(column);
    // Runs what the change of content has queued before the content is read back.
    drainEvents();
    EXPECT_EQ(card.content(), column);
    // A new line is made instead of using the first one again: setContent has replaced that one as
    // the card's content.
    line = new StatusLine(QStringLiteral("对手"), QStringLiteral("业余3段"));
    layout->addWidget(line);
    line->setValue(QStringLiteral("业余5段"));
    EXPECT_EQ(line->value(), QStringLiteral("业余5段"));
    card.resize(260, 120);
    card.show();
    // The middle of the 260 by 120 card, where its white ground shows between the texts.
    EXPECT_EQ(centrePixel(card, QPoint(130, 60)), QColor(Qt::white));
    shoot(card, "card");
}

// A card painted again at a size it had draws its kept ground: the same card, its rounded
// corners and shadow, as the first paint drew straight.
TEST(Card, ALaterPaintLooksAsTheFirst)
{
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    // A tinted ground under the card lets its corners and shadow be told from its own white.
    palette.setColor(QPalette::Window, QColor(0xE8, 0xEE, 0xEA));
    host.setPalette(palette);
    auto* card = new Card(nullptr, &host);
    card->setGeometry(10, 10, 213, 131);  // no other test paints a card this size
    host.resize(240, 160);
    // Not shown: the first grab is the card's first paint at its size.
    const QImage first = host.grab().toImage();
    const QImage later = host.grab().toImage();
    const QImage third = host.grab().toImage();
    // Holds the largest difference of any colour channel over both later images, so a mismatch
    // gives one failure instead of one per pixel. A red of 232 against 230 passes; 232 against 229
    // does not.
    int worst = 0;
    for (const QImage* image : {&later, &third}) {
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                const QColor a = first.pixelColor(x, y);
                const QColor b = image->pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            }
        }
    }
    EXPECT_LE(worst, 2);
    // The card's middle in host coordinates: integer division gives 10 + 106 = 116 and 10 + 65 =
    // 75.
    EXPECT_EQ(first.pixelColor(10 + 213 / 2, 10 + 131 / 2), QColor(Qt::white));
    // Two pixels in from the card's corner at (10, 10): inside its rectangle but outside its
    // rounding, so the white ground must not reach it.
    EXPECT_NE(first.pixelColor(12, 12), QColor(Qt::white)) << "a rounded corner";
}

// A text look set as font and palette draws as a style sheet of the same properties does,
// alone and under a parent whose own sheet puts its children through the sheet engine, and
// also when the label is disabled.
TEST(TextLook, DrawsAsTheStyleSheetOfTheSameProperties)
{
    // The same look written twice, as a style sheet and as a TextLook; the two must stay in step
    // when a case is edited.
    struct Case {
        const char* sheet;
        TextLook look;
    };
    // Properties a sheet leaves out are left out of its look too, so defaults are compared as
    // well. QColor built from a plain number such as 0x1F2A24 is opaque, while the rgba cases
    // carry their own alpha.
    const std::vector<Case> cases{
        {"font-size: 15px; font-weight: 600; color: #1F2A24;", {.pixelSize = 15, .weight = QFont::DemiBold, .color = QColor(0x1F2A24)}},
        {"color: #1F2A24; font-weight: bold; font-size: 14px;", {.pixelSize = 14, .weight = QFont::Bold, .color = QColor(0x1F2A24)}},
        {"color: rgba(255,255,255,180); font-size: 12px;", {.pixelSize = 12, .color = QColor(255, 255, 255, 180)}},
        {"color: rgba(0,0,0,138);", {.color = QColor(0, 0, 0, 138)}},
    };
    // Builds a fresh parent and label for each picture, so no font, palette or sheet carries over
    // from one variant to the next.
    const auto draw = [](const Case& c, bool bySheet, bool parentSheet, bool disabled) {
        QWidget parent;
        parent.resize(320, 48);
        // The rule names QToolButton and so sets nothing on the label; only the presence of a
        // sheet on the parent matters.
        parent.setStyleSheet(parentSheet ? QStringLiteral("QToolButton { border: none; }") : QString());
        auto* layout = new QVBoxLayout(&parent);
        auto* label = new QLabel(QStringLiteral("轮到黑棋 · 第 3 手 Kavarin"), &parent);
        if (bySheet)
            label->setStyleSheet(QString::fromLatin1(c.sheet));
        else
            setTextLook(label, c.look);
        // Disabled after the look is set, so the look has to hold in the disabled state and not
        // just in the one it was applied in.
        label->setEnabled(!disabled);
        layout->addWidget(label);
        parent.show();
        drainEvents();
        return parent.grab().toImage();
    };
    // Four looks, with and without a parent sheet, enabled and disabled: 16 comparisons, each
    // needing the two images to be equal pixel for pixel.
    for (const Case& c : cases) {
        for (bool parentSheet : {false, true}) {
            for (bool disabled : {false, true}) {
                SCOPED_TRACE(std::string(c.sheet) + (parentSheet ? " under a sheet" : "") + (disabled ? " disabled" : ""));
                EXPECT_EQ(draw(c, false, parentSheet, disabled), draw(c, true, parentSheet, disabled));
            }
        }
    }
}

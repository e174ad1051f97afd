// The reading controls on their own: which parts show and act while the text is read and
// while it is not, and the indicator following its creator's pulse.
#include "support/drain_events.h"

#include "ui/coach/speak_controls.h"

#include <QAbstractButton>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

TEST(SpeakControls, PartsAndActionsFollowTheSpeakingState)
{
    struct Case {
        const char* name;
        bool speaking;
        bool withReplay;
        bool indicatorShown, replayShown, replayEnabled, stopEnabled;
        int replays, stops;  // after clicking both buttons
    };
    const Case cases[] = {
        {"not read", false, true, false, true, true, false, 1, 0},
        {"being read", true, true, true, false, false, true, 0, 1},
        {"not read, nothing to replay", false, false, false, true, false, false, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QWidget window;
        auto* controls = new SpeakControls(&window);
        int replays = 0, stops = 0;
        // With no replay callback set, the button still shows but is disabled, as the third case
        // expects.
        if (k.withReplay)
            controls->setOnReplay([&] { ++replays; });
        controls->setOnStop([&] { ++stops; });
        controls->setSpeaking(k.speaking);
        window.resize(80, 30);
        // isVisible() needs the ancestors shown too, so the window must be up before the
        // visibility checks can tell the parts apart.
        window.show();
        drainEvents();
        // The file number is the case's index, worked out from its address, so k has to stay a
        // reference into the array.
        window.grab().save(QStringLiteral("/tmp/coach_speak_controls_%1.png").arg(&k - cases));
        EXPECT_EQ(controls->indicator()->isVisible(), k.indicatorShown);
        EXPECT_EQ(controls->replayButton()->isVisible(), k.replayShown);
        EXPECT_EQ(controls->replayButton()->isEnabled(), k.replayEnabled);
        EXPECT_EQ(controls->stopButton()->isEnabled(), k.stopEnabled);
        EXPECT_EQ(controls->replayButton()->toolTip(), "重听");
        EXPECT_EQ(controls->stopButton()->toolTip(), "停止播放");
        EXPECT_EQ(controls->indicator()->toolTip(), "正在朗读");
        EXPECT_EQ(qobject_cast<QAbstractButton*>(controls->indicator()), nullptr) << "the indicator takes no taps";
        // Both buttons are clicked whatever their state: a disabled one ignores the click, so the
        // counts show which action was live. The click on the indicator must leave them unchanged.
        QTest::mouseClick(controls->replayButton(), Qt::LeftButton);
        QTest::mouseClick(controls->stopButton(), Qt::LeftButton);
        QTest::mouseClick(controls->indicator(), Qt::LeftButton);
        EXPECT_EQ(replays, k.replays);
        EXPECT_EQ(stops, k.stops);
    }
}

TEST(SpeakControls, IndicatorFadesWithThePulseAndHoldsWhereItStopped)
{
    // Opacity runs from 0.35 to 1 along an eased curve: the midpoint gives 0.35 + 0.65 * 0.5 =
    // 0.675, while at 0.1 it must lie below the straight line's 0.415.
    EXPECT_DOUBLE_EQ(SpeakControls::opacityAt(0.0), 0.35);
    EXPECT_DOUBLE_EQ(SpeakControls::opacityAt(1.0), 1.0);
    EXPECT_NEAR(SpeakControls::opacityAt(0.5), 0.675, 1e-6);
    EXPECT_LT(SpeakControls::opacityAt(0.1), 0.35 + 0.65 * 0.1) << "eased in";

    // Declared before the controls, so it is destroyed after them. The value climbs from 0 to 1 in
    // the first 900 ms and falls back in the next 900.
    QVariantAnimation pulse;
    pulse.setStartValue(0.0);
    pulse.setKeyValueAt(0.5, 1.0);
    pulse.setEndValue(0.0);
    pulse.setDuration(1800);
    SpeakControls controls;
    controls.setPulse(&pulse);
    controls.setSpeaking(true);
    pulse.start();
    // Paused so that the clock cannot move it between checks; setCurrentTime() still updates the
    // value, and the indicator follows.
    pulse.pause();
    pulse.setCurrentTime(450);  // a quarter: the value 0.5
    EXPECT_NEAR(controls.indicatorOpacity(), 0.675, 1e-3);
    pulse.setCurrentTime(900);
    EXPECT_NEAR(controls.indicatorOpacity(), 1.0, 1e-3);
    pulse.stop();
    EXPECT_NEAR(controls.indicatorOpacity(), 1.0, 1e-3) << "stays where the pulse stopped";
    controls.setPulse(nullptr);
    EXPECT_DOUBLE_EQ(controls.indicatorOpacity(), 1.0);
}

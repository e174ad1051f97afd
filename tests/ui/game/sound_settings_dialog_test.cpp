/*
 * Drives the sound settings dialog through its widgets, found by object name, and checks what
 * reaches the services behind it. Music and stone sounds are judged by the calls recorded on the
 * sound channel, speech by the requests at the loopback backend and the calls to the speech host,
 * and stored choices by reading the profile's data. Each test first brings the services into the
 * state it needs, then opens the dialog, which shows that state, and acts on it. The dialog
 * answers through the event loop, so checks follow a short settling time or a polled condition.
 */
#include "ui/game/sound_settings_dialog.h"

#include "support/drain_events.h"
#include "support/keyboard_sweep.h"
#include "support/text_check.h"
#include "support/recording_messenger.h"
#include "support/run_task.h"
#include "support/tts_test_support.h"

#include "app_globals.h"
#include "appshell/sound_service.h"
#include "settings/app_config.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// The speaker ids behind the first two rows of the voice list: picking row 0 sets kCancan, row 1
// kVivi.
const QString kCancan = QStringLiteral("zh_female_cancan_uranus_bigtts");
const QString kVivi = QStringLiteral("zh_female_vv_uranus_bigtts");

// The real sound service over a recording sound channel, the real speech service on the
// loopback backend, and the dialog over a shown window.
class SoundSettingsDialogTest : public TtsTest {
protected:
    void SetUp() override
    {
        TtsTest::SetUp();
        token = QStringLiteral("tok-1");
        root = new QWidget;
        root->resize(900, 700);
        root->show();
        rootNavigatorKey().install(root);
    }
    // The navigator key lets go of the window before it is deleted, so it is not left pointing at
    // a dead widget. Events are drained while the base fixture is still up, since what the
    // deletion leaves queued may need it.
    void TearDown() override
    {
        rootNavigatorKey().install(nullptr);
        delete root.data();
        drainEvents();
        TtsTest::TearDown();
    }

    // The task is kept and not awaited, so the test can go on while the dialog is open. The last
    // of the open dialogs is taken; with none open, or one of another type, the result is null and
    // the expectation fails. Has to be called before child(), click() or choose(), which go
    // through the dialog member.
    SoundSettingsDialog* open()
    {
        pending.push_back(showSoundSettingsDialog(root, sound, *tts));
        const std::vector<AppDialog*> open = openDialogs(root);
        dialog = open.empty() ? nullptr : qobject_cast<SoundSettingsDialog*>(open.back());
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    template <typename W>
    W* child(const char* name) const
    {
        // A missing name is reported but does not stop the test, because a fatal gtest assertion
        // cannot be used in a function that returns a value. The caller then gets null.
        W* found = dialog->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name) const { QTest::mouseClick(child<QWidget>(name), Qt::LeftButton, {}, QPoint(10, 10)); }
    // A user's choice of a row of a drop-down (activated, as a real pick sends it).
    void choose(const char* name, int row) const
    {
        QComboBox* combo = child<QComboBox>(name);
        // setCurrentIndex() does not send activated, which Qt keeps for a user's pick, so it is
        // sent by hand, after the index, for a handler that reads the current row. It is sent even
        // when the row was already the current one, as picking it again would do.
        combo->setCurrentIndex(row);
        emit combo->activated(row);
    }
    // Copies the matching calls in the order they were made, so back() is the latest; the callers
    // must know that there is one.
    std::vector<RecordedCall> soundCalls(const QString& method) const
    {
        std::vector<RecordedCall> found;
        for (const RecordedCall& call : channel.calls) {
            if (call.method == method)
                found.push_back(call);
        }
        return found;
    }
    static QString pathOf(const RecordedCall& call) { return call.arguments.value(QStringLiteral("path")).toString(); }
    // A fixed wait that runs the event loop. It also serves the checks that something did not
    // happen, for which there is no condition to poll.
    void settle() const { QTest::qWait(30); }
    void shoot(const QString& name) const
    {
        QTest::qWait(50);
        // Rows just added may still be finding their heights on a loaded machine.
        (void)QTest::qWaitFor([&] { return bool(textsFitOnScreen(name)); }, 30000);
        // QPixmap::save() makes no directories, so the folder has to be there first.
        QDir().mkpath(QStringLiteral("/tmp/kavarin-dialogs"));
        root->grab().save(QStringLiteral("/tmp/kavarin-dialogs/%1.png").arg(name));
        EXPECT_TRUE(textsFitOnScreen(name));
    }

    // The service is given the channel's address, so the channel is declared first and outlives
    // it.
    RecordingMessenger channel{{QStringLiteral("kavarin/sound")}};
    SoundService sound{&channel};
    QPointer<QWidget> root;
    // Becomes null by itself when the dialog is deleted, which is how a test sees that a closed
    // one is gone.
    QPointer<SoundSettingsDialog> dialog;
    std::vector<QCoro::Task<void>> pending;
};

// sound.init() is deliberately not run here, so the clicks have no sounds to play and the channel
// must stay silent.
TEST_F(SoundSettingsDialogTest, BeforeTheSoundsAreReadyOnlyRandomIsOfferedAndMusicStaysOff)
{
    open();
    QComboBox* stones = child<QComboBox>("stoneCombo");
    ASSERT_EQ(stones->count(), 1);
    EXPECT_EQ(stones->itemText(0), QStringLiteral("随机（每手略不同）"));
    click("stonePlay");
    click("musicSwitch");
    settle();
    EXPECT_FALSE(sound.bgmOn);
    EXPECT_FALSE(child<QAbstractButton>("musicSwitch")->isChecked());
    EXPECT_TRUE(channel.calls.empty());
}

TEST_F(SoundSettingsDialogTest, MusicTracksAndStoneSoundsGoThroughTheSoundService)
{
    runTask(sound.init());
    ASSERT_TRUE(sound.ready);
    // Set before opening, because the dialog takes its selected row from the service. Tracks count
    // from 0 in the list, the service and the file names alike: row 3 below is track 3 and
    // kavarin_bgm_3.mp3.
    sound.trackIndex = 2;
    open();
    QAbstractButton* music = child<QAbstractButton>("musicSwitch");
    EXPECT_FALSE(music->isChecked());
    EXPECT_EQ(child<QComboBox>("trackCombo")->currentText(), QStringLiteral("宫廷舞步"));

    // The track's play button with the music off starts the track shown.
    click("trackPlay");
    settle();
    ASSERT_EQ(soundCalls("startBgm").size(), 1u);
    EXPECT_TRUE(pathOf(soundCalls("startBgm")[0]).endsWith("kavarin_bgm_2.mp3"));
    EXPECT_TRUE(music->isChecked());

    choose("trackCombo", 3);
    settle();
    EXPECT_EQ(sound.trackIndex, 3);
    EXPECT_TRUE(pathOf(soundCalls("startBgm").back()).endsWith("kavarin_bgm_3.mp3"));

    click("musicSwitch");
    settle();
    EXPECT_FALSE(sound.bgmOn);
    EXPECT_EQ(soundCalls("stopBgm").size(), 1u);
    EXPECT_FALSE(music->isChecked());

    // Stone sounds: a fixed one plays at once; "random" plays the first once and leaves
    // the choice open.
    QComboBox* stones = child<QComboBox>("stoneCombo");
    // "Random" and five fixed sounds. Row 0 is no choice and row n is choice n - 1, played from
    // file n: row 3 gives stoneChoice 2 and kavarin_stone3.wav.
    ASSERT_EQ(stones->count(), 6);
    EXPECT_EQ(stones->itemText(5), QStringLiteral("落子音 5"));
    choose("stoneCombo", 3);
    settle();
    EXPECT_EQ(sound.stoneChoice, 2);
    EXPECT_TRUE(pathOf(soundCalls("playStone").back()).endsWith("kavarin_stone3.wav"));
    click("stonePlay");
    settle();
    EXPECT_TRUE(pathOf(soundCalls("playStone").back()).endsWith("kavarin_stone3.wav"));
    choose("stoneCombo", 0);
    settle();
    EXPECT_EQ(sound.stoneChoice, std::nullopt);
    // One play each for picking row 3, the play button and picking "random".
    EXPECT_EQ(soundCalls("playStone").size(), 3u);
    EXPECT_TRUE(pathOf(soundCalls("playStone").back()).endsWith("kavarin_stone1.wav"));
    shoot("sound_settings");

    // Reopened, the dialog shows what the services hold.
    dialog->reject();
    // The dialog is deleted some time after reject(), so its end is awaited before another is
    // opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));
    open();
    EXPECT_EQ(child<QComboBox>("trackCombo")->currentText(), QStringLiteral("春之声"));
    EXPECT_EQ(child<QComboBox>("stoneCombo")->currentIndex(), 0);
    EXPECT_FALSE(child<QAbstractButton>("musicSwitch")->isChecked());
}

TEST_F(SoundSettingsDialogTest, AutomaticReadingAndTheLocalSourceAreStoredAndLockTheVoiceRow)
{
    tts->init();
    tts->setSpeaker(kVivi);
    open();
    QAbstractButton* autoSpeak = child<QAbstractButton>("autoSpeakSwitch");
    EXPECT_TRUE(autoSpeak->isChecked());
    click("autoSpeakSwitch");
    settle();
    EXPECT_FALSE(tts->autoSpeak());
    EXPECT_FALSE(autoSpeak->isChecked());
    // Read from the profile and not from the service, to show that the choice was written out.
    EXPECT_EQ(profile.readData("tts_auto"), "0");

    QComboBox* voices = child<QComboBox>("voiceCombo");
    QToolButton* play = child<QToolButton>("voicePlay");
    EXPECT_TRUE(voices->isEnabled());
    EXPECT_EQ(voices->currentText(), QStringLiteral("Vivi · 温柔女声"));
    click("localSourceTile");
    settle();
    EXPECT_EQ(tts->effectiveSource(), VoiceSource::local);
    EXPECT_EQ(profile.readData("tts_source"), "local");
    EXPECT_FALSE(voices->isEnabled());
    EXPECT_FALSE(play->isEnabled());
    EXPECT_EQ(play->toolTip(), QStringLiteral("选中「AI 音色」后可试听"));
    shoot("sound_settings_local");

    click("aiSourceTile");
    settle();
    EXPECT_EQ(tts->effectiveSource(), VoiceSource::ai);
    EXPECT_TRUE(voices->isEnabled());
    EXPECT_EQ(voices->currentText(), QStringLiteral("Vivi · 温柔女声")) << "the cloud voice stays chosen";
    EXPECT_EQ(play->toolTip(), QStringLiteral("试听"));
}

// The two voice sources from the keyboard: Tab reaches each, with its ring, and Space or
// Enter chooses it as a tap does.
TEST_F(SoundSettingsDialogTest, TheKeyboardChoosesTheVoiceSource)
{
    tts->init();
    open();
    QWidget* ai = child<QWidget>("aiSourceTile");
    QWidget* local = child<QWidget>("localSourceTile");
    // QApplication::focusWidget() is null unless a window of the application is active, so the
    // loops below depend on this.
    QApplication::setActiveWindow(ai->window());
    drainEvents();
    ASSERT_EQ(tts->effectiveSource(), VoiceSource::ai);
    // The limit of 40 presses makes a tile that Tab never reaches fail the assertion below instead
    // of looping for ever.
    for (int i = 0; i < 40 && QApplication::focusWidget() != local; ++i)
        pressOnFocus(ai->window(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), local);
    EXPECT_NE(focusRingOf(local), nullptr);
    QTest::keyClick(local, Qt::Key_Space);
    settle();
    EXPECT_EQ(tts->effectiveSource(), VoiceSource::local);
    for (int i = 0; i < 40 && QApplication::focusWidget() != ai; ++i)
        pressOnFocus(ai->window(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), ai);
    QTest::keyClick(ai, Qt::Key_Return);
    settle();
    EXPECT_EQ(tts->effectiveSource(), VoiceSource::ai);
    EXPECT_TRUE(openDialogs(ai).size() == 1u) << "Enter chose, and did not close";
}

TEST_F(SoundSettingsDialogTest, APreviewLocksTheVoiceRowUntilItEndsEvenWhenItFails)
{
    tts->init();
    // The first synthesis answers late; the second fails.
    scriptClips({"clip-1"}, 300ms);
    backend.on("POST", kPath, LoopbackReply::json(500, R"({"message":"busy"})"));
    open();
    QComboBox* voices = child<QComboBox>("voiceCombo");
    ASSERT_EQ(voices->count(), 3);
    EXPECT_EQ(voices->currentText(), QStringLiteral("灿灿 · 活泼女声"));

    // Choosing the voice already shown chooses it and previews it.
    choose("voiceCombo", 0);
    EXPECT_EQ(tts->speaker(), kCancan);
    // Checked with no wait in between: the preview has to be under way as soon as the choice is
    // made, so that the row is locked at once.
    EXPECT_EQ(dialog->previewing(), kCancan);
    EXPECT_FALSE(voices->isEnabled());
    EXPECT_TRUE(child<QWidget>("voicePlay")->isVisible()) << "the spinner turns over it, and it keeps the keyboard";
    EXPECT_TRUE(child<QWidget>("voiceSpinner")->isVisible());
    shoot("sound_settings_preview");
    ASSERT_TRUE(waitFor([&] { return !dialog->previewing(); }));
    ASSERT_EQ(synthRequests().size(), 1u);
    EXPECT_EQ(synthRequests()[0].json().value("speaker").toString(), kCancan);
    EXPECT_EQ(host.callsOf("speak").size(), 1u);
    EXPECT_TRUE(voices->isEnabled());
    EXPECT_TRUE(child<QWidget>("voicePlay")->isVisible());

    // A synthesis that fails unlocks the row without a word.
    choose("voiceCombo", 1);
    EXPECT_EQ(tts->speaker(), kVivi);
    ASSERT_TRUE(waitFor([&] { return !dialog->previewing(); }));
    EXPECT_TRUE(voices->isEnabled());
    EXPECT_EQ(synthRequests().size(), 2u);
    // Still the one from the first preview: the failed synthesis was asked for, the second request
    // above, but nothing was spoken.
    EXPECT_EQ(host.callsOf("speak").size(), 1u);
}

TEST_F(SoundSettingsDialogTest, AConfiguredVoiceOutsideTheOfferedOnesIsShownAndPreviewed)
{
    // The backend's address is written along with the speaker, so that synthesis requests still go
    // to the loopback backend once the configuration is read again.
    profile.writeData("config.json", QJsonDocument(QJsonObject{{"backend_url", backend.origin()},
                                                               {"volc_tts_speaker", "zh_custom_voice"}})
                                         .toJson());
    // The configuration has to be dropped and read again before the speech service starts and the
    // dialog fills its list, or the speaker just written would not be seen.
    AppConfig::resetForTesting();
    AppConfig::load();
    tts->init();
    scriptClips({"clip-2"});
    open();
    QComboBox* voices = child<QComboBox>("voiceCombo");
    // The three voices offered otherwise and the configured one, which is also the row selected.
    ASSERT_EQ(voices->count(), 4);
    EXPECT_EQ(voices->currentData().toString(), QStringLiteral("zh_custom_voice"));
    click("voicePlay");
    ASSERT_TRUE(waitFor([&] { return synthRequests().size() == 1 && !dialog->previewing(); }));
    EXPECT_EQ(synthRequests()[0].json().value("speaker").toString(), QStringLiteral("zh_custom_voice"));
    EXPECT_EQ(tts->speaker(), std::nullopt) << "a preview chooses nothing";
}

}  // namespace

// The first-run reading question over the real speech service and the real device
// service's marker in a temporary profile: asked once on a fresh installation (one dialog
// for every caller), settled silently elsewhere, and stored even when the asking view goes.
#include "support/run_task.h"
#include "support/tts_test_support.h"

#include "app_globals.h"
#include "backend/device_service.h"
#include "common/fire_and_forget.h"
#include "ui/coach/auto_speak_question.h"
#include "ui/widgets/app_dialog.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Runs the gate in the background and writes its answer through out, which must stay valid until
// the question is settled. An empty value there means that the caller is still waiting.
QCoro::Task<void> storeGate(QWidget* context, TtsService& tts, std::optional<bool>* out)
{
    *out = co_await confirmBeforeAutoSpeak(context, tts);
}

// The view that asks is a child of root, and the dialog is looked for under root. That lets a test
// delete the view while the question stays open.
class AutoSpeakQuestionTest : public TtsTest {
protected:
    void SetUp() override
    {
        TtsTest::SetUp();
        root = std::make_unique<QWidget>();
        root->resize(800, 600);
        view = new QWidget(root.get());
        root->show();
        rootNavigatorKey().install(root.get());
    }
    void TearDown() override
    {
        // The key lets go of root before root is destroyed; the events left over are then handled
        // before the base class takes its own parts down.
        rootNavigatorKey().install(nullptr);
        root.reset();
        drainEvents();
        TtsTest::TearDown();
    }

    void markFresh() const { profile.writeData("fresh_install", "1"); }
    bool marked() const { return QFile::exists(profile.dataFile("fresh_install")); }
    // Starts one caller of the gate and returns its answer slot at once, normally still empty.
    std::optional<bool>& gate(QWidget* context)
    {
        std::optional<bool>& slot = answers.emplace_back();
        pending.push_back(storeGate(context, *tts, &slot));
        return slot;
    }
    std::vector<AppDialog*> questions() const
    {
        std::vector<AppDialog*> found;
        for (AppDialog* d : openDialogs(root.get()))
            if (d->objectName() == "askAutoSpeakDialog")
                found.push_back(d);
        return found;
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test then fails at
    // its next wait.
    void click(const char* name) const
    {
        ASSERT_EQ(questions().size(), 1u);
        QTest::mouseClick(questions().front()->findChild<QAbstractButton*>(name), Qt::LeftButton);
    }

    std::unique_ptr<QWidget> root;
    QPointer<QWidget> view;
    // A deque, because adding at its end leaves earlier elements in place. The references returned
    // by gate() and the pointers held by waiting coroutines rely on that.
    std::deque<std::optional<bool>> answers;
    std::vector<QCoro::Task<void>> pending;
};

}  // namespace

TEST_F(AutoSpeakQuestionTest, FreshInstallationAsksOnceAndEveryCallerSharesTheAnswer)
{
    markFresh();
    // Both callers start before the event loop runs again, so the second one comes while the first
    // is still unanswered.
    std::optional<bool>& first = gate(view);
    std::optional<bool>& second = gate(view);
    ASSERT_TRUE(waitFor([&] { return !questions().empty(); }));
    drainEvents();
    ASSERT_EQ(questions().size(), 1u) << "one dialog for both callers";
    AppDialog* dialog = questions().front();
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), "要把讲解读出来吗？");
    EXPECT_EQ(dialog->findChild<QLabel*>("askAutoSpeakText")->text(),
              "以后每次生成讲解都会自动念一遍。随时可以在「音效设置」里改。");
    EXPECT_EQ(dialog->findChild<QAbstractButton*>("askAutoSpeakNo")->text(), "不用了");
    EXPECT_EQ(dialog->findChild<QAbstractButton*>("askAutoSpeakYes")->text(), "开启朗读");
    root->grab().save("/tmp/coach_auto_speak_question.png");

    // A tap beside the card leaves the question open; Escape answers as 不用了 does.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    drainEvents();
    EXPECT_EQ(questions().size(), 1u);
    EXPECT_FALSE(first);

    QTest::keyClick(dialog, Qt::Key_Escape);
    // One Escape has to settle both slots; the stored \"0\" and the removed marker below are what
    // make the choice final.
    ASSERT_TRUE(waitFor([&] { return first && second; }));
    EXPECT_EQ(*first, false);
    EXPECT_EQ(*second, false);
    EXPECT_EQ(profile.readData("tts_auto"), "0");
    EXPECT_TRUE(tts->autoSpeakDecided());
    EXPECT_FALSE(marked());

    // Never again: the later gate answers from the stored choice.
    std::optional<bool>& later = gate(view);
    ASSERT_TRUE(waitFor([&] { return later.has_value(); }));
    EXPECT_EQ(*later, false);
    drainEvents();
    EXPECT_TRUE(questions().empty());
}

TEST_F(AutoSpeakQuestionTest, OtherInstallationsSettleTheCurrentChoiceWithoutAsking)
{
    struct Case {
        const char* name;
        std::optional<bool> chosenBefore;  // in the settings dialog
        bool read;
        QByteArray stored;
    };
    // No fresh-install marker is written here, so the gate keeps the current setting. With nothing
    // stored that setting is on, and it is written out as \"1\"; a choice of off stays \"0\".
    const Case cases[] = {
        {"no stored choice", std::nullopt, true, "1"},
        {"reading switched off", false, false, "0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QFile::remove(profile.dataFile("tts_auto"));
        // A new service for each case, made after the stored value is removed, so that nothing
        // remembered from the case before can decide the result.
        tts = std::make_unique<TtsService>(&host, timings);
        tts->init();
        if (k.chosenBefore)
            runTask(tts->setAutoSpeak(*k.chosenBefore));
        EXPECT_EQ(runTask(confirmBeforeAutoSpeak(view, *tts)), k.read);
        EXPECT_TRUE(questions().empty());
        EXPECT_EQ(profile.readData("tts_auto"), k.stored);
        EXPECT_TRUE(tts->autoSpeakDecided());
    }
}

TEST_F(AutoSpeakQuestionTest, AViewThatGoesLeavesTheAnswerStoredOrTheQuestionDue)
{
    // Gone before anything was asked: nothing asked, nothing stored, still due.
    markFresh();
    auto* gone = new QWidget(root.get());
    // Turns null when the widget is deleted, so the gate is called with a null context here.
    QPointer<QWidget> goneView(gone);
    delete gone;
    EXPECT_FALSE(runTask(confirmBeforeAutoSpeak(goneView, *tts)));
    EXPECT_TRUE(questions().empty());
    EXPECT_TRUE(marked());
    EXPECT_FALSE(tts->autoSpeakDecided());

    // Gone while the dialog is open: the answer is stored, the reading does not happen.
    std::optional<bool>& answer = gate(view);
    ASSERT_TRUE(waitFor([&] { return !questions().empty(); }));
    // The dialog survives this, since it does not belong to the view, and can still be answered.
    delete view.data();
    click("askAutoSpeakYes");
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    // The caller hears false although the user chose yes: its view is gone, so there is nothing to
    // read for. The choice itself is kept, as the stored \"1\" shows.
    EXPECT_EQ(*answer, false);
    EXPECT_EQ(profile.readData("tts_auto"), "1");
    EXPECT_TRUE(tts->autoSpeak());
    EXPECT_FALSE(marked());
}

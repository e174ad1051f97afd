// The chat panel as its user meets it: the empty hint and the list, the input keys and the
// busy states, push-to-talk over the real speech input (loopback websocket, fake
// microphone), readings stopped by a move, and a screenshot of a conversation with cards.
#include "coach_fixture.h"

#include "support/run_task.h"

#include "common/fire_and_forget.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Drives a shown chat panel with synthetic key and mouse events and checks the widgets, the
// session and the recorded hooks. Replies for the loopback backend are registered before the press
// or question that needs them, then panel() supplies the widget and waitFor() runs the event loop
// until a condition holds. flushRefresh() comes before widget state is read, because the session
// can change ahead of what the panel shows. The speech tests also go through the fixture's mic
// pointer, which is null until the panel asks for a microphone, and the reading tests watch the
// calls recorded by the fake sound host.
LoopbackFrame text(QByteArray json) { return LoopbackFrame::text(std::move(json)); }

}  // namespace

// Follows one question from the empty panel through the busy state to the answer, checking the
// same widgets at each stage so that whatever is switched off while busy is also seen to come
// back.
TEST_F(CoachTest, EmptyHintThenTheListWithTheLoadingRowAndItsHint)
{
    ChatPanel& p = panel();
    EXPECT_TRUE(p.emptyHint()->isVisible());
    EXPECT_EQ(static_cast<QLabel*>(p.emptyHint())->text(),
              "点下方「AI 支招」「形势判断」，\n或直接打字问我～\n比如\"我现在形势怎么样\"\"开局该注意什么\"");
    EXPECT_EQ(p.input()->placeholderText(), "按住话筒说话，或打字问 AI 老师…");
    EXPECT_FALSE(p.sendButton()->isEnabled());

    // The only delta is held back for 600 ms, which keeps the question pending long enough for the
    // loading row and the disabled input to be observed.
    backend.on("POST", kChatPath, chatReply({{600ms, "答"}}));
    ask("我现在形势怎么样");
    p.flushRefresh();
    EXPECT_FALSE(p.emptyHint()->isVisible());
    EXPECT_TRUE(p.messageArea()->isVisible());
    // The loading row is not counted in rows(), so one question gives exactly one row here. The
    // assertion is fatal because the next line indexes that row.
    ASSERT_EQ(p.rows().size(), 1u);
    EXPECT_EQ(p.rows()[0]->objectName(), "userBubble");
    EXPECT_TRUE(p.loadingRow()->isVisible());
    // The refresh sits inside the condition so that each poll compares the hint as currently
    // shown, not the one left from an earlier refresh.
    ASSERT_TRUE(waitFor([&] {
        p.flushRefresh();
        return p.loadingRow()->hintText() == "正在分析局面…";
    }));
    // Busy: the field is off, the send button a spinner, the hint says so.
    EXPECT_FALSE(p.input()->isEnabled());
    EXPECT_TRUE(p.sendSpinner()->isVisible());
    EXPECT_EQ(p.input()->placeholderText(), "AI 正在回答…");
    // idle() needs both sending and aiSpeaking to be false. readAloud is false by default, so the
    // gate declines the reading and the end of the answer is enough.
    ASSERT_TRUE(waitFor([&] { return idle(); }));
    p.flushRefresh();
    EXPECT_FALSE(p.loadingRow()->isVisible());
    ASSERT_EQ(p.rows().size(), 2u);
    EXPECT_EQ(p.rows()[1]->objectName(), "answerBubble");
    EXPECT_TRUE(p.input()->isEnabled());
}

TEST_F(CoachTest, EnterSendsShiftEnterBreaksTheLine)
{
    ChatPanel& p = panel();
    backend.on("POST", kChatPath, chatReply({{0ms, "好"}}));
    // Key_Return is the main key and Key_Enter the one on the keypad, which is why the latter is
    // sent with KeypadModifier below. Both have to send.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        p.input()->setPlainText("问题");
        // setPlainText() leaves the cursor at the start. Without this move the line break would
        // land in front of the text and give "\n问题" instead of "问题\n".
        p.input()->moveCursor(QTextCursor::End);
        QTest::keyClick(p.input(), Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_EQ(p.input()->toPlainText(), "问题\n");
        EXPECT_TRUE(p.sendButton()->isEnabled());
        QTest::keyClick(p.input(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(p.input()->toPlainText().isEmpty()) << key;
        // n is read once, when the lambda is created, so each pass waits for exactly one more
        // reply: from 0 to 1, then from 1 to 2. Waiting for idle as well keeps the second pass
        // from typing into a disabled input.
        ASSERT_TRUE(waitFor([&, n = replies.size()] { return replies.size() == n + 1 && idle(); }));
    }
    // The input held "问题\n" when it was sent, yet the message is "问题": the trailing line break is
    // not part of the question.
    EXPECT_EQ(transcript(), (std::vector<QString>{"user: 问题", "assistant: 好", "user: 问题", "assistant: 好"}));
}

TEST_F(CoachTest, PushToTalkFillsTheInputAndSendsTheFinalText)
{
    ChatPanel& p = panel();
    backend.on("POST", kTicketPath, LoopbackReply::ok(R"({"ticket":"tk"})"));
    // The partial text is tied to incoming audio and the final one to the client's text message,
    // so "D4" can be checked in the input while recording and "D4 好吗" becomes the question after
    // the release.
    backend.onSocket(kAsrSocketPath, {.afterBinary = {{1, {text(R"({"text":"D4"})")}}},
                                      .afterText = {text(R"({"text":"D4 好吗","final":true})")}});
    backend.on("POST", kChatPath, chatReply({{0ms, "好"}}));

    QTest::mousePress(p.micButton(), Qt::LeftButton);
    // The recording begins only once the ticket and the socket have been obtained, so the fake
    // microphone is not played into before this holds.
    ASSERT_TRUE(waitFor([&] { return p.recording(); }));
    p.flushRefresh();
    EXPECT_EQ(p.input()->placeholderText(), "正在录音，松开识别…");
    EXPECT_TRUE(p.micButton()->recording());
    mic->play(recordedPcm(200));
    ASSERT_TRUE(waitFor([&] { return p.input()->toPlainText() == "D4"; }));
    QTest::mouseRelease(p.micButton(), Qt::LeftButton);
    // Checked with no event loop run after the release, so the switch from recording to
    // recognising has to happen within the release handler itself.
    EXPECT_TRUE(p.recognizing());
    EXPECT_EQ(p.micButton()->icon(), CircleButton::Icon::close);
    ASSERT_TRUE(waitFor([&] { return transcript().size() == 2 && idle(); }));
    // The final text replaces the partial one. Were it appended, the question would contain "D4"
    // twice.
    EXPECT_EQ(transcript(), (std::vector<QString>{"user: D4 好吗", "assistant: 好"}));
    EXPECT_FALSE(mic->running);
}

TEST_F(CoachTest, AReleaseWhileTheMicrophoneStartsStopsTheRecordingAtOnce)
{
    ChatPanel& p = panel();
    LoopbackReply slowTicket = LoopbackReply::ok(R"({"ticket":"tk"})");
    // The delay keeps the start pending, so the press and the release below both arrive before
    // there is a ticket to open the socket with.
    slowTicket.delay = 300ms;
    backend.on("POST", kTicketPath, slowTicket);
    backend.onSocket(kAsrSocketPath, {.afterText = {text(R"({"text":"","final":true})")}});

    // Released before the microphone started: recognised at once (nothing heard here).
    QTest::mousePress(p.micButton(), Qt::LeftButton);
    QTest::mouseRelease(p.micButton(), Qt::LeftButton);
    EXPECT_FALSE(p.recording());
    // An empty final text ends in a toast and not in a message. The fatal check also guards the
    // toasts.back() that follows.
    ASSERT_TRUE(waitFor([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts.back().text, "没听清，再说一次试试");
    EXPECT_FALSE(p.recording());
    EXPECT_FALSE(mic->running);

    // Lost while starting: cancelled at once, the input cleared.
    p.input()->setPlainText("留着的字");
    QTest::mousePress(p.micButton(), Qt::LeftButton);
    // The button's signal is emitted directly, standing for a press that is lost without a normal
    // release.
    emit p.micButton()->cancelled();
    // The first half of the test already opened one socket, so the cancelled start is the one at
    // index 1. The size is compared first, which keeps the index valid while polling.
    ASSERT_TRUE(waitFor([&] { return backend.sockets().size() == 2 && backend.sockets()[1].ended; }));
    EXPECT_FALSE(p.recording());
    EXPECT_FALSE(mic->running);
    EXPECT_TRUE(p.input()->toPlainText().isEmpty());
    EXPECT_TRUE(session->messages.empty());
}

// A backend that does not hand out its ticket: the start shows its wait (the close mark
// in place of the microphone), and the close mark leaves it, dropping the request.
TEST_F(CoachTest, ASlowSpeechStartShowsItsWaitAndCanBeLeft)
{
    ChatPanel& p = panel();
    backend.on("POST", kTicketPath, LoopbackReply::silent());
    QTest::mousePress(p.micButton(), Qt::LeftButton);
    QTest::mouseRelease(p.micButton(), Qt::LeftButton);
    // The request must have reached the backend before the click, otherwise there would be no
    // connection whose closing could be observed.
    ASSERT_TRUE(waitFor([&] { return backend.requestsTo(kTicketPath).size() == 1; }));
    p.flushRefresh();
    EXPECT_EQ(p.micButton()->icon(), CircleButton::Icon::close) << "the wait shows";
    EXPECT_TRUE(p.micButton()->isEnabled());
    EXPECT_FALSE(p.input()->isEnabled());
    // waitForClosedByClient() takes an index into all requests, not just those to one path, so the
    // loop keeps the position of the last ticket request. With requests to A, ticket, B it would
    // yield 1. The wait above guarantees that there is a match, so the initial 0 is not mistaken
    // for one.
    std::size_t at = 0;
    for (std::size_t i = 0; i < backend.requests().size(); ++i)
        at = backend.requests()[i].path == kTicketPath ? i : at;
    QTest::mouseClick(p.micButton(), Qt::LeftButton);
    EXPECT_TRUE(backend.waitForClosedByClient(at)) << "leaving the start aborts its request";
    ASSERT_TRUE(waitFor([&] {
        p.flushRefresh();
        return p.micButton()->icon() == CircleButton::Icon::mic && p.input()->isEnabled();
    }));
    EXPECT_FALSE(p.recording());
    EXPECT_FALSE(mic->running);
}

TEST_F(CoachTest, SignedOutPressOpensTheSignInAndAnAbandonedRecognitionIsDropped)
{
    ChatPanel& p = panel();
    // The signedIn hook reads this token on each call, so clearing it signs the user out under the
    // running panel. signInSucceeds stays false, so the sign-in leaves the token empty and no
    // ticket is requested.
    token.reset();
    QTest::mousePress(p.micButton(), Qt::LeftButton);
    QTest::mouseRelease(p.micButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(signInHints, (std::vector<QString>{"登录后即可使用语音输入"}));
    EXPECT_EQ(events, (std::vector<QString>{"login_open"}));
    EXPECT_TRUE(backend.requestsTo(kTicketPath).empty());

    token = "tok-1";
    backend.on("POST", kTicketPath, LoopbackReply::ok(R"({"ticket":"tk"})"));
    // The final frame is delayed by 300 ms to leave a gap between the release and the result, in
    // which the close button can be clicked.
    backend.onSocket(kAsrSocketPath, {.afterBinary = {{1, {text(R"({"text":"部分"})")}}},
                                      .afterText = {LoopbackFrame::text(R"({"text":"全部","final":true})", 300ms)}});
    QTest::mousePress(p.micButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return p.recording(); }));
    mic->play(recordedPcm(100));
    ASSERT_TRUE(waitFor([&] { return p.input()->toPlainText() == "部分"; }));
    QTest::mouseRelease(p.micButton(), Qt::LeftButton);
    ASSERT_TRUE(p.recognizing());
    QTest::mouseClick(p.micButton(), Qt::LeftButton);  // the close button
    EXPECT_FALSE(p.recognizing());
    // The final text was due 300 ms after the release: it would have landed by now.
    QTest::qWait(700);
    // The partial text stays in the input for the user to edit. The late "全部" must neither replace
    // it nor be sent as a question.
    EXPECT_EQ(p.input()->toPlainText(), "部分");
    EXPECT_TRUE(session->messages.empty());
}

TEST_F(CoachTest, AMoveStopsAReadingButTheFirstNotificationDoesNot)
{
    ChatPanel& p = panel();
    GameController& c = *controller;
    tts->init();
    runTask(tts->setSource(VoiceSource::local));
    // Only stops beyond this count matter, so calls made while the speech service was being set up
    // cannot satisfy the checks below.
    const std::size_t stops = host.callsOf("stopSpeak").size();
    emit c.changed();  // the first notification only records the move count
    fireAndForget(p.speak("一段讲解"), "speak");
    ASSERT_TRUE(waitFor([&] { return host.utterancePending(); }));
    // The move count is unchanged since the last notification, so this one must leave the reading
    // alone. A change signal by itself is not a move.
    emit c.changed();
    drainEvents();
    EXPECT_TRUE(session->aiSpeaking);
    EXPECT_EQ(host.callsOf("stopSpeak").size(), stops);

    fireAndForget(c.tapPoint(Point{3, 3}), "tap");
    ASSERT_TRUE(waitFor([&] { return host.callsOf("stopSpeak").size() > stops; }));
    EXPECT_FALSE(session->aiSpeaking);
    EXPECT_EQ(session->speakingText, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return idle(); }));
}

TEST_F(CoachTest, ConversationWithCardsLooksRight)
{
    ChatPanel& p = panel({}, {380, 720});
    std::vector<SuggestItem> items = {
        {.point = {3, 15}, .rank = 0, .coord = "D4", .moverWinratePct = 55, .blackLead = 1.5},
        {.point = {15, 3}, .rank = 1, .coord = "Q16", .moverWinratePct = 53, .blackLead = 1.1},
    };
    // The state is written straight into the session, so every kind of row and the busy state
    // appear together without any backend reply or timing.
    session->mutate([&] {
        session->messages = {
            std::make_shared<const TextMessage>(ChatRole::user, "我现在形势怎么样？"),
            std::make_shared<const TextMessage>(ChatRole::assistant,
                                                "黑棋稍稍领先。右下角的白棋还没有活净，下一步可以考虑在 D4 附近加强自己，"
                                                "同时瞄着白棋的弱点。"),
            std::make_shared<const EvalMessage>(0, 0, 0.63, 2.3, 400),
            std::make_shared<const SuggestMessage>(1, 0, items, true, 800),
            std::make_shared<const ToolLoadingMessage>("正在判断形势…"),
            std::make_shared<const TextMessage>(ChatRole::user, "那白棋该怎么办"),
        };
        session->sending = true;
        session->hint = "正在分析局面…";
        // This repeats the assistant message in full, its two literals joined, and row 1 is then
        // expected to show itself as the one being read.
        session->speakingText = "黑棋稍稍领先。右下角的白棋还没有活净，下一步可以考虑在 D4 附近加强自己，同时瞄着白棋的弱点。";
    });
    p.flushRefresh();
    drainEvents();
    const std::vector<QString> kinds = [&] {
        std::vector<QString> names;
        for (MessageView* row : p.rows())
            names.push_back(row->objectName());
        return names;
    }();
    EXPECT_EQ(kinds, (std::vector<QString>{"userBubble", "answerBubble", "evalCard", "suggestCard", "toolLoadingBubble",
                                           "userBubble"}));
    auto* answer = static_cast<TextBubbleView*>(p.rows()[1]);
    ASSERT_NE(answer->readingControls(), nullptr);
    EXPECT_TRUE(answer->readingControls()->speaking());
    EXPECT_TRUE(p.loadingRow()->isVisible());
    EXPECT_EQ(p.loadingRow()->hintText(), "正在分析局面…");
    // A user bubble keeps to its 250 px.
    EXPECT_LE(p.rows()[0]->findChild<QFrame*>()->width(), 250);
    const QString path = "/tmp/coach_conversation.png";
    EXPECT_TRUE(window->grab().save(path));
}

TEST_F(CoachTest, ReadingControlsFollowTheAnswerBeingReadAndItsStop)
{
    ChatPanel& p = panel();
    tts->init();
    runTask(tts->setSource(VoiceSource::local));
    session->mutate([&] {
        session->messages = {
            std::make_shared<const TextMessage>(ChatRole::assistant, "第一段讲解。"),
            std::make_shared<const TextMessage>(ChatRole::assistant, "第二段讲解。"),
        };
    });
    p.flushRefresh();
    // The controls are looked up again on each call, so no pointer to a row's widgets is held
    // across a refresh.
    auto controls = [&](int row) { return static_cast<TextBubbleView*>(p.rows().at(row))->readingControls(); };
    auto said = [&] {
        std::vector<QString> texts;
        for (const FakeSoundHost::Call& call : host.callsOf("sayText"))
            texts.push_back(call.arguments.value("text").toString());
        return texts;
    };

    QTest::mouseClick(controls(0)->replayButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return host.utterancePending(); }));
    p.flushRefresh();
    EXPECT_EQ(said(), (std::vector<QString>{"第一段讲解。"}));
    // The answer being read shows the indicator and may be stopped; the other one may be
    // read again but not stopped.
    EXPECT_TRUE(controls(0)->indicator()->isVisible());
    EXPECT_FALSE(controls(0)->replayButton()->isVisible());
    EXPECT_TRUE(controls(0)->stopButton()->isEnabled());
    EXPECT_TRUE(controls(1)->replayButton()->isVisible());
    EXPECT_TRUE(controls(1)->replayButton()->isEnabled());
    EXPECT_FALSE(controls(1)->stopButton()->isEnabled());
    EXPECT_TRUE(p.pulse()->state() == QAbstractAnimation::Running);

    const std::size_t stops = host.callsOf("stopSpeak").size();
    QTest::mouseClick(controls(0)->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return host.callsOf("stopSpeak").size() > stops && idle(); }));
    p.flushRefresh();
    EXPECT_EQ(session->speakingText, std::nullopt);
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(controls(row)->indicator()->isVisible());
        EXPECT_TRUE(controls(row)->replayButton()->isEnabled());
        EXPECT_FALSE(controls(row)->stopButton()->isEnabled());
    }
    EXPECT_NE(p.pulse()->state(), QAbstractAnimation::Running);

    // The other answer is read next; its end puts its controls back as well.
    QTest::mouseClick(controls(1)->replayButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return host.utterancePending(); }));
    p.flushRefresh();
    EXPECT_TRUE(controls(1)->indicator()->isVisible());
    EXPECT_FALSE(controls(0)->indicator()->isVisible());
    // This reading ends by itself instead of through the stop button, the other way in which the
    // controls have to return to rest.
    host.endUtterance();
    ASSERT_TRUE(waitFor([&] { return idle(); }));
    p.flushRefresh();
    EXPECT_FALSE(controls(1)->indicator()->isVisible());
    EXPECT_EQ(said(), (std::vector<QString>{"第一段讲解。", "第二段讲解。"}));
}

// Every reading pulses its indicator, and a reading started over another one (an answer
// read again while one is being read) owns the busy state: the end of the one it cut off
// leaves it, and a move still stops it.
TEST_F(CoachTest, AReadingStartedOverAnotherKeepsItsBusyState)
{
    ChatPanel& p = panel();
    GameController& c = *controller;
    tts->init();
    runTask(tts->setSource(VoiceSource::local));
    emit c.changed();  // the move count the reading is measured against
    session->mutate([&] {
        session->messages = {
            std::make_shared<const TextMessage>(ChatRole::assistant, "第一段讲解。"),
            std::make_shared<const TextMessage>(ChatRole::assistant, "第二段讲解。"),
        };
    });
    p.flushRefresh();
    auto replay = [&](int row) {
        QTest::mouseClick(static_cast<TextBubbleView*>(p.rows().at(row))->readingControls()->replayButton(), Qt::LeftButton);
    };

    // The first pass cuts off a replayed answer, the second a new answer read automatically. That
    // new answer is appended to the conversation, so rows 0 and 1 still hold the same two texts
    // for replay().
    for (const bool overAnswer : {false, true}) {
        SCOPED_TRACE(overAnswer ? "over an answer read as it came" : "over another answer read again");
        if (overAnswer) {
            readAloud = true;
            backend.on("POST", kChatPath, chatReply({{0ms, "新的回答。"}}));
            ask("讲讲");
            // A pending utterance alone does not tell which text is being read, so the speaking
            // text is compared as well before the takeover begins.
            ASSERT_TRUE(waitFor([&] { return host.utterancePending() && session->speakingText == QString("新的回答。"); }));
        } else {
            replay(1);
            ASSERT_TRUE(waitFor([&] { return host.utterancePending(); }));
        }
        p.flushRefresh();
        EXPECT_TRUE(p.pulse()->state() == QAbstractAnimation::Running) << "the first reading's indicator pulses";
        replay(0);
        EXPECT_TRUE(waitFor([&] { return session->aiSpeaking && session->speakingText == QString("第一段讲解。"); }));
        p.flushRefresh();
        // Looked at again after the refresh: the end of the reading that was cut off must not have
        // cleared the flag or the text that now belong to the new one.
        EXPECT_TRUE(session->aiSpeaking);
        EXPECT_EQ(session->speakingText, QString("第一段讲解。"));
        EXPECT_FALSE(p.input()->isEnabled());
        EXPECT_TRUE(p.pulse()->state() == QAbstractAnimation::Running);
        host.endUtterance();
        ASSERT_TRUE(waitFor([&] { return idle(); }));
    }

    // A move stops the reading that took over.
    replay(1);
    ASSERT_TRUE(waitFor([&] { return host.utterancePending(); }));
    replay(0);
    drainEvents();
    // Counted after the takeover has been drained, so a stop caused by replacing the first reading
    // is not taken for the one the move must cause.
    const std::size_t stops = host.callsOf("stopSpeak").size();
    fireAndForget(c.tapPoint(Point{3, 3}), "tap");
    ASSERT_TRUE(waitFor([&] { return host.callsOf("stopSpeak").size() > stops; }));
    EXPECT_FALSE(session->aiSpeaking);
    EXPECT_EQ(session->speakingText, std::nullopt);
}

TEST_F(CoachTest, AnAutomaticReadingAfterAResetReadsNothing)
{
    ChatPanel& p = panel();
    readAloud = true;
    // The hook runs inside the gate, before it returns readAloud. The reset therefore falls
    // between the question being asked and its yes, when the text already belongs to the previous
    // game.
    beforeGateAnswer = [this] { session->resetForNewGame(); };
    p.speakAuto("上一盘的讲解");
    EXPECT_EQ(gateCalls, 1);
    EXPECT_EQ(session->speakingText, std::nullopt);
    EXPECT_FALSE(session->aiSpeaking);
    drainEvents();
    // Gives a stray synthesis request time to reach the backend, without which the empty list
    // below would prove little.
    QTest::qWait(200);
    EXPECT_TRUE(synthTexts().empty());
}

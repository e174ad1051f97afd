// The coach panel's path from an arriving piece of a streamed answer to the repainted
// panel: the answer entry replaced as the question road does, the session's notification,
// the panel's refresh and its next paint. With a 200-message conversation (target: under
// 8 ms), and beside it the same path with a two-message conversation as the baseline.
#include "coach/chat_session.h"
#include "coach/llm_service.h"
#include "controller/game_controller.h"
#include "ui/coach/chat_panel.h"
#include "voice/tts_service.h"

#include "qt_bench_main.h"
#include "support/temp_profile.h"

#include <QApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kavarin;

namespace {

// Counts the paints of the panel and of everything in it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) : root_(root) {}
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == root_ || root_->isAncestorOf(static_cast<QWidget*>(watched))))
            ++paints;
        return false;
    }

private:
    QWidget* root_;
};

void BM_DeltaToRepaintedPanel(benchmark::State& state)
{
    const kavarin::testing::TempProfile profile;
    GameController c;
    LlmService llm;
    TtsService tts;
    ChatSession session;
    const int count = int(state.range(0));
    for (int i = 0; i + 1 < count; ++i) {
        const bool user = i % 2 == 0;
        const QString text = user ? QStringLiteral("第 %1 个问题：这一手下在哪里比较好？").arg(i)
                                  : QStringLiteral("第 %1 条回答。黑棋稍稍领先，右下角的白棋还没有活净，下一步可以考虑在 D4 "
                                                   "附近加强自己，同时瞄着白棋的弱点。")
                                        .arg(i);
        session.messages.push_back(std::make_shared<const TextMessage>(user ? ChatRole::user : ChatRole::assistant, text));
    }
    QString answer = QStringLiteral("好的，");
    session.messages.push_back(std::make_shared<const TextMessage>(ChatRole::assistant, answer));

    ChatPanel panel(c, llm, tts, session);
    panel.resize(380, 720);
    panel.show();
    QCoreApplication::processEvents();
    panel.flushRefresh();
    QCoreApplication::processEvents();
    PaintCounter counter(&panel);
    qApp->installEventFilter(&counter);
    for (auto _ : state) {
        answer += QStringLiteral("这一步");
        if (answer.size() > 300)
            answer = QStringLiteral("好的，");
        const ChatMessagePtr grown = std::make_shared<const TextMessage>(ChatRole::assistant, answer);
        const int before = counter.paints;
        session.mutate([&] { session.messages.back() = grown; });
        while (counter.paints == before)
            QCoreApplication::processEvents();
    }
    qApp->removeEventFilter(&counter);
    c.dispose();
}
BENCHMARK(BM_DeltaToRepaintedPanel)->ArgName("messages")->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return kavarin::bench::runBenchmarks<QApplication>(argc, argv);
}

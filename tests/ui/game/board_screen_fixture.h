#pragma once
// The board screen's tests: the board column (bars above the board), the info line and the
// state-bar strip over a real game controller driving the fake KataGo, in a shown window
// that is the root view (so toasts and dialogs have their parent). Clicks land at points
// computed from the painter's geometry.

#include "app_globals.h"
#include "controller/controller_fixture.h"
#include "ui/game/board_column.h"
#include "ui/game/board_view.h"
#include "ui/game/state_bars.h"
#include "ui/widgets/app_toast.h"

#include "support/drain_events.h"
#include "support/text_check.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kavarin::testing {

class BoardScreenTest : public ControllerTest {
protected:
    // The window of the screen over a controller made with make(script).
    GameController& screen(const QString& script = {}, ControllerTimings timings = fakeTimings())
    {
        GameController& c = make(script, timings);
        window = std::make_unique<QWidget>();
        window->resize(760, 900);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        column = new BoardColumn(c, window.get());
        info = new BoardInfoLine(c, window.get());
        strip = new StateBarStrip(c, 56, 0, window.get());
        layout->addWidget(column, 1);
        layout->addWidget(info);
        layout->addWidget(strip);
        window->show();
        rootNavigatorKey().install(window.get());
        settle();
        return c;
    }

    void TearDown() override
    {
        rootNavigatorKey().install(nullptr);
        window.reset();
        ControllerTest::TearDown();
    }

    // Lets the coalesced refreshes run.
    static void settle() { drainEvents(); }

    BoardView* board() const { return column->boardView(); }

    void clickAt(QPointF at)
    {
        QTest::mouseClick(board(), Qt::LeftButton, {}, at.toPoint());
        settle();
    }
    void click(Point p) { clickAt(board()->pointPosition(p)); }
    // The centre of the square between four intersections: no intersection.
    void clickBetween(Point p)
    {
        const BoardGeometry g = board()->boardGeometry();
        clickAt(board()->pointPosition(p) + QPointF(g.cell / 2, g.cell / 2));
    }

    template <typename T = QAbstractButton>
    T* key(const QString& name, QWidget* in = nullptr) const
    {
        T* found = (in ? in : column)->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    void press(const QString& name, QWidget* in = nullptr)
    {
        QAbstractButton* b = key(name, in);
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->isVisible()) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }

    static QString toastText()
    {
        QWidget* toast = currentAppToast();
        if (!toast)
            return {};
        auto* label = toast->findChild<QLabel*>(QStringLiteral("appToastText"));
        if (!label)
            return {};
        QTextDocument plain;
        plain.setHtml(label->text());
        return plain.toPlainText();
    }

    // A look by eye at what the test left on the screen.
    void shoot(const char* name, QWidget* what = nullptr) const
    {
        const QString dir = QDir::tempPath() + QStringLiteral("/kavarin-board-shots");
        QDir().mkpath(dir);
        (what ? what : window.get())->grab().save(dir + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png"));
        EXPECT_TRUE(textsFit(what ? what : window.get()));
    }

    std::unique_ptr<QWidget> window;
    BoardColumn* column = nullptr;
    BoardInfoLine* info = nullptr;
    StateBarStrip* strip = nullptr;
};

// A free-play game of these moves on a board of this size ("pass" passes).
inline std::shared_ptr<GoGame> gameOf(const std::vector<const char*>& moves, int size = 9)
{
    auto game = std::make_shared<GoGame>(size, 7.5);
    for (const char* m : moves) {
        if (QByteArray(m) == "pass") {
            game->pass();
        } else {
            const Point p = parseVertex(QString::fromLatin1(m), size);
            EXPECT_TRUE(game->playMove(p.x, p.y).ok) << m;
        }
    }
    return game;
}

}  // namespace kavarin::testing

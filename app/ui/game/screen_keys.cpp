#include "ui/game/screen_keys.h"

#include "controller/game_controller.h"
#include "ui/game/board_inputs.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <vector>

namespace kavarin {

namespace {

// The first of the named buttons of the page that is shown and enabled: the one a user
// would press now.
QAbstractButton* pressable(QWidget* page, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>(QLatin1String(name))) {
            if (b->isVisible() && b->isEnabled())
                return b;
        }
    }
    return nullptr;
}

}  // namespace

void installScreenKeys(QWidget* page, GameController& controller)
{
    GameController* c = &controller;
    std::vector<QShortcut*> reviewKeys;
    const auto reviewKey = [&](QKeySequence key, ReviewStep step) {
        auto* shortcut = new QShortcut(key, page);
        shortcut->setObjectName(QStringLiteral("reviewKey"));
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, page, [c, step] { stepReview(*c, step); });
        reviewKeys.push_back(shortcut);
    };
    reviewKey(QKeySequence(Qt::Key_Left), ReviewStep::previous);
    reviewKey(QKeySequence(Qt::Key_Right), ReviewStep::next);
    reviewKey(QKeySequence(Qt::Key_Home), ReviewStep::first);
    reviewKey(QKeySequence(Qt::Key_End), ReviewStep::last);

    auto* undo = new QShortcut(QKeySequence::Undo, page);
    undo->setContext(Qt::WindowShortcut);
    QObject::connect(undo, &QShortcut::activated, page, [page] {
        if (QAbstractButton* b = pressable(page, {"cardUndo", "railUndo", "barUndo", "setupBarUndo", "studyUndo"}))
            b->click();
    });

    std::vector<QShortcut*> confirmKeys;
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* confirm = new QShortcut(key, page);
        confirm->setContext(Qt::WindowShortcut);
        // The stone waiting is played even before the board has shown its button (a tap and
        // Enter read in one turn of a busy loop).
        QObject::connect(confirm, &QShortcut::activated, page, [c] { confirmPendingMove(*c); });
        confirmKeys.push_back(confirm);
    }

    // A key is there only while it can act: otherwise it stays with the control that has the
    // focus (Home in a drop-down, Enter on a button).
    const auto follow = [c, reviewKeys, confirmKeys] {
        for (QShortcut* s : reviewKeys)
            s->setEnabled(c->reviewing());
        const bool pending = moveAwaitsConfirmation(*c);
        for (QShortcut* s : confirmKeys)
            s->setEnabled(pending);
    };
    QObject::connect(c, &GameController::changed, page, follow);
    follow();
}

}  // namespace kavarin

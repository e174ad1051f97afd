/*
 * Answers questions about the running user interface over a local socket. startTestProbe() opens
 * the server, serve() splits each connection into lines, and answer() picks the work by the
 * request's "op" and returns one JSON object, with describe() and shownText() supplying what is
 * said of a widget. It all runs in signal handlers on the server's thread, which has to be the GUI
 * thread because widgets are read directly. No state is kept between requests.
 */
#include "test_probe.h"

#include "ui/game/board_view.h"
#include "ui/game/status_banner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

namespace kavarin {

namespace {

// The first matching type decides, and a label answers even with an empty text. What matches no
// type falls back on the window title for a window and on the accessible name otherwise.
QString shownText(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    // A button whose face is drawn by its children (the mode picker) names it accessibly.
    if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
        return button->text();
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return line->text();
    if (const auto* edit = qobject_cast<const QTextEdit*>(w))
        return edit->toPlainText();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return plain->toPlainText();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    if (const auto* banner = qobject_cast<const StatusBanner*>(w))
        return banner->state().text;
    if (w->isWindow())
        return w->windowTitle();
    return w->accessibleName();
}

QJsonObject rectOf(QRect r)
{
    return {{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()}, {QStringLiteral("w"), r.width()},
            {QStringLiteral("h"), r.height()}};
}

QJsonObject describe(QWidget* w)
{
    // Screen coordinates, so that a test can point the mouse there without knowing the parents.
    QJsonObject o = rectOf(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    o.insert(QStringLiteral("name"), w->objectName());
    o.insert(QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className()));
    o.insert(QStringLiteral("visible"), w->isVisible());
    o.insert(QStringLiteral("enabled"), w->isEnabled());
    o.insert(QStringLiteral("text"), shownText(w));
    o.insert(QStringLiteral("window"), w->window()->objectName());
    // Present only for checkable buttons, so that a reader can tell "not checked" from "cannot be
    // checked".
    if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && button->isCheckable())
        o.insert(QStringLiteral("checked"), button->isChecked());
    // Menu entries are actions and usually have no widget of their own, so a search by widget
    // would not find them; they are listed with the open menu.
    if (const auto* menu = qobject_cast<const QMenu*>(w); menu && menu->isVisible()) {
        QJsonArray actions;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            // actionGeometry() is relative to the menu, so its corner is mapped to the screen
            // while the size is taken as it is.
            QJsonObject a = rectOf(QRect(menu->mapToGlobal(menu->actionGeometry(action).topLeft()),
                                         menu->actionGeometry(action).size()));
            a.insert(QStringLiteral("text"), action->text());
            a.insert(QStringLiteral("enabled"), action->isEnabled());
            actions.append(a);
        }
        o.insert(QStringLiteral("actions"), actions);
    }
    return o;
}

// With several boards visible, the first that allWidgets() lists is taken; its order is not
// defined. Null when none is visible.
BoardView* shownBoard()
{
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* board = qobject_cast<BoardView*>(w); board && board->isVisible())
            return board;
    }
    return nullptr;
}

QJsonObject error(const QString& text)
{
    return {{QStringLiteral("error"), text}};
}

// A missing "op", or one that is not a string, reads as empty and falls through to "unknown op" at
// the end.
QJsonObject answer(const QJsonObject& request)
{
    const QString op = request.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("widgets")) {
        const QString name = request.value(QStringLiteral("name")).toString();
        QJsonArray list;
        for (QWidget* w : QApplication::allWidgets()) {
            // Without a name, all widgets that have an object name are listed; with one, all that
            // share it, hidden ones included.
            const bool named = name.isEmpty() ? !w->objectName().isEmpty() : w->objectName() == name;
            if (named)
                list.append(describe(w));
        }
        return {{QStringLiteral("widgets"), list}};
    }
    if (op == QLatin1String("state")) {
        QJsonObject o;
        // An empty string stands for no such widget, and also for one without an object name.
        auto nameOf = [](QWidget* w) { return w ? w->objectName() : QString(); };
        o.insert(QStringLiteral("activeWindow"), nameOf(QApplication::activeWindow()));
        o.insert(QStringLiteral("activeModal"), nameOf(QApplication::activeModalWidget()));
        o.insert(QStringLiteral("activePopup"), nameOf(QApplication::activePopupWidget()));
        o.insert(QStringLiteral("focus"), nameOf(QApplication::focusWidget()));
        // What may hold the main window's close back: a modal window, shown or not yet mapped.
        const QWindow* modal = QGuiApplication::modalWindow();
        o.insert(QStringLiteral("modalWindow"), modal ? modal->objectName() + u' ' + modal->title() : QString());
        QJsonArray windows;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            // Indexed by Qt::WindowModality, so the order must stay that of the enum: NonModal 0,
            // WindowModal 1, ApplicationModal 2.
            static const char* const kModality[] = {"none", "window", "application"};
            // A widget without a native window yet has no windowHandle() and counts as not
            // exposed.
            windows.append(QJsonObject{{QStringLiteral("name"), w->objectName()},
                                       {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                                       {QStringLiteral("modality"), QString::fromLatin1(kModality[w->windowModality()])},
                                       {QStringLiteral("exposed"), w->windowHandle() && w->windowHandle()->isExposed()}});
        }
        o.insert(QStringLiteral("windows"), windows);
        return o;
    }
    if (op == QLatin1String("board") || op == QLatin1String("point")) {
        BoardView* view = shownBoard();
        if (!view)
            return error(QStringLiteral("no board shown"));
        const GoBoard& board = view->picture().board;
        if (op == QLatin1String("point")) {
            // A coordinate that is missing or not a number counts as 0.
            const Point p{request.value(QStringLiteral("x")).toInt(), request.value(QStringLiteral("y")).toInt()};
            // The view gives a fractional position in its own coordinates; it is rounded to a
            // whole pixel before being mapped to the screen.
            const QPoint at = view->mapToGlobal(view->pointPosition(p).toPoint());
            return {{QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()}};
        }
        QJsonArray rows;
        for (int y = 0; y < board.size(); ++y) {
            // One string for each y, one character for each x: on a 9 x 9 board whose only stone
            // is black at x 2, y 0, the first row is "..X......".
            QString row;
            for (int x = 0; x < board.size(); ++x) {
                const Stone s = board.stoneAt(x, y);
                row += s == Stone::black ? u'X' : s == Stone::white ? u'O' : u'.';
            }
            rows.append(row);
        }
        return {{QStringLiteral("size"), board.size()}, {QStringLiteral("rows"), rows}};
    }
    if (op == QLatin1String("shot")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QString path = request.value(QStringLiteral("path")).toString();
        // The tests run from left to right, so a null screen is never used. Window 0 means the
        // whole screen, not just this program, and the picture is PNG whatever the path ends in.
        if (!screen || path.isEmpty() || !screen->grabWindow(0).save(path, "PNG"))
            return error(QStringLiteral("screenshot not saved"));
        return {{QStringLiteral("saved"), path}};
    }
    return error(QStringLiteral("unknown op"));
}

void serve(QLocalSocket* socket)
{
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        // One readyRead may bring several lines or part of one. The loop takes all complete lines;
        // a partial one stays in the socket's buffer until its line feed arrives.
        while (socket->canReadLine()) {
            // Text that is not a JSON object becomes an empty object and is answered with "unknown
            // op", so a broken line still gets its reply.
            const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
            // The reply carries its request's id: a reader that gave up on a request knows
            // its late reply when it comes.
            QJsonObject reply = answer(request);
            if (request.contains(QStringLiteral("id")))
                reply.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
            // Compact JSON holds no line breaks, even within strings, where they are escaped; the
            // line feed therefore marks the end of the reply.
            socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
        }
    });
    // deleteLater and not delete, because the socket is still emitting its own signal here.
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

}  // namespace

void startTestProbe(QObject* owner)
{
    const QString path = qEnvironmentVariable("KAVARIN_TEST_PROBE");
    if (path.isEmpty())
        return;
    auto* server = new QLocalServer(owner);
    // Has to be set before listen(), which applies it when it creates the socket; it limits access
    // to the same user.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        qWarning("test probe: cannot listen on %s", qPrintable(path));
        // Otherwise the idle server would stay with its owner until that is destroyed.
        delete server;
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        // Takes all waiting connections; a null pointer ends the loop.
        while (QLocalSocket* socket = server->nextPendingConnection())
            serve(socket);
    });
}

}  // namespace kavarin

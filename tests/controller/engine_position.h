#pragma once
// The position a KataGo process holds, worked out from its channel log (">> " commands and
// "<< " replies): every accepted boardsize, clear_board, set_position, play, undo and
// genmove, as the real engine would apply them. A new process starts from nothing.

#include "core/go_board.h"
#include "engine/go_engine.h"

#include <QFile>
#include <QStringList>

#include <vector>

namespace kavarin::testing {

struct EnginePosition {
    int size = 19;
    GoBoard board{19};
    std::vector<GoBoard> history;  // one board per move played since the start position
    std::vector<Stone> movers;     // the colour of each of those moves
    // KataGo's side to move, by its rules: black at a new board or a set-up position, the
    // other colour after a move, the side a search names, and after an undo the side that
    // playing the rest of the list again from its start gives (black when none is left).
    Stone toPlay = Stone::black;
    // The side to move was handed over by a move (not set by a start or a search).
    bool sideByMove = false;
    QStringList problems;          // moves that the replay could not play
};

inline EnginePosition replayChannelLog(const QString& path)
{
    QFile file(path);
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString& line : lines)
        line = line.mid(13);  // the time stamp

    EnginePosition pos;
    const auto restart = [&pos] {
        pos.board = GoBoard(pos.size);
        pos.history.clear();
        pos.movers.clear();
        pos.toPlay = Stone::black;
        pos.sideByMove = false;
    };
    const auto play = [&pos](Stone stone, const QString& where) {
        pos.history.push_back(pos.board);
        pos.movers.push_back(stone);
        pos.toPlay = opposite(stone);
        pos.sideByMove = true;
        if (where.compare(u"pass", Qt::CaseInsensitive) == 0)
            return;
        const std::optional<Point> p = tryParseVertex(where, pos.size);
        if (!p || !pos.board.play(p->x, p->y, stone).ok)
            pos.problems << where;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] == u"==== engine start ====") {
            pos = EnginePosition{};
            continue;
        }
        if (!lines[i].startsWith(u">> "))
            continue;
        // The command's reply is the next "<< " line before the next command.
        QString reply;
        for (qsizetype j = i + 1; j < lines.size() && !lines[j].startsWith(u">> ") && !lines[j].startsWith(u"===="); ++j) {
            if (lines[j].startsWith(u"<< ")) {
                reply = lines[j].mid(3);
                break;
            }
        }
        if (!reply.startsWith(u'='))
            continue;
        const QStringList words = lines[i].mid(3).split(u' ', Qt::SkipEmptyParts);
        const QString command = words.value(0);
        const auto colour = [](const QString& w) { return w.startsWith(u'b', Qt::CaseInsensitive) ? Stone::black : Stone::white; };
        if (command == u"boardsize") {
            pos.size = words.value(1).toInt();
            restart();
        } else if (command == u"clear_board") {
            restart();
        } else if (command == u"set_position") {
            restart();
            for (qsizetype k = 1; k + 1 < words.size(); k += 2) {
                if (const std::optional<Point> p = tryParseVertex(words[k + 1], pos.size))
                    pos.board.setStone(p->x, p->y, colour(words[k]));
            }
        } else if (command == u"play" && words.size() == 3) {
            play(colour(words[1]), words[2]);
        } else if (command == u"genmove" && words.size() == 2) {
            const QString move = reply.mid(1).trimmed();
            if (move.compare(u"resign", Qt::CaseInsensitive) != 0)
                play(colour(words[1]), move);
        } else if (command == u"undo" && !pos.history.empty()) {
            pos.board = pos.history.back();
            pos.history.pop_back();
            pos.movers.pop_back();
            pos.toPlay = pos.movers.empty() ? Stone::black : opposite(pos.movers.back());
            pos.sideByMove = !pos.movers.empty();
        } else if (command == u"kata-analyze" && words.size() >= 2 &&
                   QStringList({"b", "black", "w", "white"}).contains(words[1].toLower())) {
            pos.toPlay = colour(words[1]);
            pos.sideByMove = false;
        }
    }
    return pos;
}

}  // namespace kavarin::testing

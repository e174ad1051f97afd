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
    const auto play = [&pos](Stone stone, const QString& where) {
        pos.history.push_back(pos.board);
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
            pos.board = GoBoard(pos.size);
            pos.history.clear();
        } else if (command == u"clear_board") {
            pos.board = GoBoard(pos.size);
            pos.history.clear();
        } else if (command == u"set_position") {
            pos.board = GoBoard(pos.size);
            pos.history.clear();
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
        }
    }
    return pos;
}

}  // namespace kavarin::testing

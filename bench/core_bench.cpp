// Random legal playouts on 19x19, whole games replayed, and SGF reading.
#include "core/go_game.h"
#include "core/sgf.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace kavarin;

namespace {

bool isOwnEye(const std::vector<Stone>& cells, int n, int x, int y, Stone colour)
{
    const int i = x + y * n;
    return (x == 0 || cells[i - 1] == colour) && (x + 1 == n || cells[i + 1] == colour) &&
           (y == 0 || cells[i - n] == colour) && (y + 1 == n || cells[i + n] == colour);
}

// Plays a random legal move that does not fill the mover's own eye, scanning from a random
// point, or passes when none is left. Returns true when a stone was placed.
bool randomMove(GoGame& game, std::mt19937& rng, std::int64_t& tries)
{
    const std::vector<Stone>& cells = game.board().cells();
    const int n = game.size();
    const int total = n * n;
    const int start = int(rng() % unsigned(total));
    int x = start % n, y = start / n;
    for (int k = 0; k < total; ++k) {
        const int i = x + y * n;
        if (cells[i] == Stone::empty && !isOwnEye(cells, n, x, y, game.toPlay())) {
            ++tries;
            if (game.playMove(x, y).ok)
                return true;
        }
        if (++x == n) {
            x = 0;
            if (++y == n)
                y = 0;
        }
    }
    game.pass();
    return false;
}

void BM_RandomPlayout(benchmark::State& state)
{
    std::mt19937 rng(20261216);
    std::int64_t moves = 0;
    std::int64_t tries = 0;
    std::int64_t games = 0;
    auto game = std::make_unique<GoGame>(19, 7.5);
    for (auto _ : state) {
        if (game->isOver() || game->moves().size() > 1000) {
            game = std::make_unique<GoGame>(19, 7.5);
            ++games;
        }
        moves += randomMove(*game, rng, tries);
    }
    state.counters["tries/move"] = double(tries) / double(std::max<std::int64_t>(moves, 1));
    state.counters["moves/game"] = double(moves) / double(std::max<std::int64_t>(games, 1));
    state.counters["ns/move"] =
        benchmark::Counter(double(moves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RandomPlayout);

// Whole random games generated once, from a fixed seed, as lists of moves (-1 for a pass):
// each ends with two passes after 300 to 750 moves, the length of a long real game.
const std::vector<std::vector<int>>& recordedGames()
{
    static const std::vector<std::vector<int>> games = [] {
        std::mt19937 rng(20261216);
        std::int64_t tries = 0;
        std::vector<std::vector<int>> out;
        while (out.size() < 50) {
            GoGame game(19, 7.5);
            std::vector<int> moves;
            while (!game.isOver() && moves.size() <= 750) {
                if (randomMove(game, rng, tries))
                    moves.push_back(game.moves().back().point->x + 19 * game.moves().back().point->y);
                else
                    moves.push_back(-1);
            }
            if (game.isOver() && moves.size() >= 300 && moves.size() <= 750)
                out.push_back(std::move(moves));
        }
        return out;
    }();
    return games;
}

void setReplayCounters(benchmark::State& state, std::int64_t moves)
{
    state.counters["moves/s"] = benchmark::Counter(double(moves), benchmark::Counter::kIsRate);
    state.counters["ns/move"] =
        benchmark::Counter(double(moves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The game record's own cost per move: the recorded games replayed through GoGame (rules,
// captures, ko, a snapshot per move), each game a new record, without choosing moves.
void BM_GameReplay(benchmark::State& state)
{
    const auto& games = recordedGames();
    std::int64_t moves = 0;
    for (auto _ : state) {
        for (const std::vector<int>& record : games) {
            GoGame game(19, 7.5);
            for (int m : record) {
                if (m < 0)
                    game.pass();
                else if (!game.playMove(m % 19, m / 19).ok)
                    state.SkipWithError("replayed move refused");
            }
            moves += std::int64_t(record.size());
            benchmark::DoNotOptimize(game);
        }
    }
    setReplayCounters(state, moves);
}
BENCHMARK(BM_GameReplay)->Unit(benchmark::kMillisecond);

// The same games on a bare GoBoard (the rules alone): the baseline of the replay above.
void BM_BoardReplay(benchmark::State& state)
{
    const auto& games = recordedGames();
    std::int64_t moves = 0;
    for (auto _ : state) {
        for (const std::vector<int>& record : games) {
            GoBoard board(19);
            Stone toPlay = Stone::black;
            for (int m : record) {
                if (m < 0)
                    board.clearKoPoint();
                else if (!board.play(m % 19, m / 19, toPlay).ok)
                    state.SkipWithError("replayed move refused");
                toPlay = opposite(toPlay);
            }
            moves += std::int64_t(record.size());
            benchmark::DoNotOptimize(board);
        }
    }
    setReplayCounters(state, moves);
}
BENCHMARK(BM_BoardReplay)->Unit(benchmark::kMillisecond);

// A long record: the main line with comments, and a side variation branching off every
// ten moves (written after the main line's continuation, as SGF nests them).
QString largeRecord()
{
    std::mt19937 rng(7);
    auto coord = [&] { return QString(QChar(u'a' + int(rng() % 19))) + QChar(u'a' + int(rng() % 19)); };
    QString text = QStringLiteral("(;GM[1]FF[4]CA[UTF-8]SZ[19]KM[7.5]PB[黑方]PW[白方]AB[dd][pp]");
    std::vector<QString> sides;
    for (int i = 0; i < 5000; ++i) {
        text += (i % 2 ? QStringLiteral(";W[") : QStringLiteral(";B[")) + coord() + u']';
        if (i % 10 == 9) {
            text += QStringLiteral("C[第%1手：这里可以考虑(脱先)\\]，或者补一手。]").arg(i);
            QString side;
            for (int j = 0; j < 20; ++j)
                side += (j % 2 ? QStringLiteral(";B[") : QStringLiteral(";W[")) + coord() + u']';
            sides.push_back(side);
            text += u'(';
        }
    }
    while (!sides.empty()) {
        text += QStringLiteral(")(") + sides.back() + u')';
        sides.pop_back();
    }
    text += u')';
    return text;
}

void BM_SgfParse(benchmark::State& state)
{
    const QString text = largeRecord();
    const QByteArray bytes = text.toUtf8();
    for (auto _ : state) {
        SgfGame game = parseSgf(text);
        benchmark::DoNotOptimize(game);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SgfParse)->Unit(benchmark::kMillisecond);

void BM_SgfDecodeAndParse(benchmark::State& state)
{
    const QByteArray bytes = largeRecord().toUtf8();
    for (auto _ : state) {
        SgfGame game = parseSgf(decodeSgfBytes(bytes));
        benchmark::DoNotOptimize(game);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SgfDecodeAndParse)->Unit(benchmark::kMillisecond);

}  // namespace

/*
 * Runs a game on top of GoBoard: turns, passes, undo, setup positions and area scoring. Before a
 * move or pass it pushes a snapshot of the position, and undo restores the latest one. The stones
 * of the snapshots lie packed in one array, parallel to the list holding ko point, turn, pass
 * count and move count, so both must grow and shrink together. Setup edits write to the board
 * directly and advance positionEpoch_, which moves, passes and undo leave alone; committing a
 * setup starts a fresh history.
 */
#include "core/go_game.h"

#include <algorithm>
#include <cstring>

namespace kavarin {

namespace {

// Eight cells of one byte each (a Stone: 0, 1 or 2) to sixteen bits and back. Pack and
// unpack mirror each other on the same word, so the byte order of the machine is moot.
std::uint16_t packEight(const Stone* cells)
{
    std::uint64_t x;
    std::memcpy(&x, cells, 8);
    // Each step folds neighbouring fields together: 2-bit cells into 4 bits, then 8, then 16. On a
    // little-endian machine black, white and six empties load as 0x0201 and become 9, which is 1 +
    // 2 * 4.
    x = (x | x >> 6) & 0x000F000F000F000FULL;
    x = (x | x >> 12) & 0x000000FF000000FFULL;
    x = (x | x >> 24) & 0xFFFFULL;
    return std::uint16_t(x);
}

void unpackEight(std::uint16_t bits, Stone* cells)
{
    std::uint64_t x = bits;
    // Spreads the fields apart in the reverse order of packing, so 9 becomes 0x0201 again.
    x = (x | x << 24) & 0x000000FF000000FFULL;
    x = (x | x << 12) & 0x000F000F000F000FULL;
    x = (x | x << 6) & 0x0303030303030303ULL;
    std::memcpy(cells, &x, 8);
}

}  // namespace

GoGame::GoGame(int size, double komi) : size_(size), komi_(komi), board_(size)
{
    // Room for a typical game, so that recording moves rarely reallocates.
    moves_.reserve(board_.cells().size());
    snapshots_.reserve(board_.cells().size());
    snapshotStones_.reserve(board_.cells().size() * snapshotWords());
}

// Must run before the change it guards, since it records the current board, turn and number of
// moves.
void GoGame::pushSnapshot()
{
    const std::vector<Stone>& cells = board_.cells();
    const size_t words = snapshotWords();
    const size_t at = snapshotStones_.size();
    snapshotStones_.resize(at + words);
    std::uint16_t* out = snapshotStones_.data() + at;
    const Stone* in = cells.data();
    const size_t whole = cells.size() / 8;
    for (size_t w = 0; w < whole; ++w)
        out[w] = packEight(in + 8 * w);
    // Cells beyond the last full eight are padded with empties. A 19x19 board has 361 cells: 45
    // full words and one word for the last cell.
    if (const size_t rest = cells.size() % 8) {
        Stone tail[8] = {};
        std::copy_n(in + 8 * whole, rest, tail);
        out[whole] = packEight(tail);
    }
    snapshots_.push_back(Snapshot{board_.koPoint(), toPlay_, consecutivePasses_, moves_.size()});
}

void GoGame::popSnapshot()
{
    snapshots_.pop_back();
    snapshotStones_.resize(snapshots_.size() * snapshotWords());
}

// The snapshot is taken before the rules are checked, because a successful play alters the board
// at once. A refusal drops it again, so undo does not find an entry without a move.
MoveResult GoGame::playMove(int x, int y)
{
    if (consecutivePasses_ > 1) {
        MoveResult refused;
        refused.message = QStringLiteral("对局已结束");
        return refused;
    }
    pushSnapshot();
    MoveResult result = board_.play(x, y, toPlay_);
    if (!result.ok) {
        popSnapshot();
        return result;
    }
    moves_.push_back(Move{toPlay_, Point{x, y}, result.captured});
    consecutivePasses_ = 0;
    toPlay_ = opposite(toPlay_);
    return result;
}

// A pass lifts the ko ban and can be undone like a move. After two in a row the game is over and
// further passes are ignored.
void GoGame::pass()
{
    if (consecutivePasses_ >= 2)
        return;
    pushSnapshot();
    board_.clearKoPoint();
    moves_.push_back(Move{toPlay_, std::nullopt, {}});
    ++consecutivePasses_;
    toPlay_ = opposite(toPlay_);
}

bool GoGame::undo()
{
    if (snapshots_.empty())
        return false;
    // Copied, because popSnapshot destroys the entry before its fields are used.
    const Snapshot snap = snapshots_.back();
    const size_t cellCount = board_.cells().size();
    // Rounded up to a multiple of eight, as unpacking writes eight cells at a time: 361 cells need
    // room for 368. The board reads just its own part.
    std::vector<Stone> cells((cellCount + 7) / 8 * 8);
    const std::uint16_t* packed = snapshotStones_.data() + (snapshots_.size() - 1) * snapshotWords();
    for (size_t w = 0; w < snapshotWords(); ++w)
        unpackEight(packed[w], cells.data() + 8 * w);
    board_.restore(cells.data(), snap.koPoint);
    popSnapshot();
    toPlay_ = snap.toPlay;
    consecutivePasses_ = snap.consecutivePasses;
    // The snapshot holds the count from before the move, so this drops the move being undone.
    // Undoing a second pass also reopens the game.
    moves_.resize(snap.movesLength);
    return true;
}

void GoGame::setupStone(int x, int y, Stone stone)
{
    board_.setStone(x, y, stone);
    ++positionEpoch_;
}

void GoGame::clearBoardForSetup()
{
    board_ = GoBoard(size_);
    ++positionEpoch_;
}

// Dead groups go first, so the remembered setup holds the cleaned position. The history is emptied
// because its snapshots belong to the earlier position.
std::vector<Point> GoGame::commitSetup(Stone toPlay)
{
    std::vector<Point> removed = board_.removeDeadStones();
    setupStones_ = board_.allStones();
    toPlay_ = toPlay;
    moves_.clear();
    snapshots_.clear();
    snapshotStones_.clear();
    consecutivePasses_ = 0;
    ++positionEpoch_;
    return removed;
}

// Starts from a new board, which also drops the ko point, and does nothing when no setup stones
// are stored.
void GoGame::resetToSetup()
{
    if (setupStones_.empty())
        return;
    board_ = GoBoard(size_);
    for (const SetupStone& s : setupStones_) {
        if (board_.contains(s.point))
            board_.setStone(s.point.x, s.point.y, s.stone);
    }
    moves_.clear();
    snapshots_.clear();
    snapshotStones_.clear();
    consecutivePasses_ = 0;
    ++positionEpoch_;
}

// Expects a board of this game's size; the moves and snapshots stay as they are.
void GoGame::replaceBoard(const GoBoard& board)
{
    board_.copyFrom(board);
    ++positionEpoch_;
}

// Counts stones plus surrounded empty points, treating the stones on the board as alive. Komi is
// reported separately and not added to white.
ScoreResult GoGame::score() const
{
    const int n = board_.size();
    const std::vector<Stone>& cells = board_.cells();
    ScoreResult result;
    result.komi = komi_;
    std::vector<char> counted(cells.size(), 0);
    std::vector<int> stack;
    for (int i = 0; i < int(cells.size()); ++i) {
        if (cells[i] == Stone::black) {
            result.black += 1;
            continue;
        }
        if (cells[i] == Stone::white) {
            result.white += 1;
            continue;
        }
        if (counted[i])
            continue;
        // Flood the empty region and note which colours border it.
        int regionSize = 0;
        bool touchesBlack = false;
        bool touchesWhite = false;
        counted[i] = 1;
        stack.push_back(i);
        while (!stack.empty()) {
            const int cur = stack.back();
            stack.pop_back();
            ++regionSize;
            const int x = cur % n;
            const int y = cur / n;
            const int neighbours[4] = {x > 0 ? cur - 1 : -1, x + 1 < n ? cur + 1 : -1, y > 0 ? cur - n : -1,
                                       y + 1 < n ? cur + n : -1};
            for (int nb : neighbours) {
                if (nb < 0)
                    continue;
                if (cells[nb] == Stone::black)
                    touchesBlack = true;
                else if (cells[nb] == Stone::white)
                    touchesWhite = true;
                else if (!counted[nb]) {
                    // Marked when pushed, so a point reachable from two sides is counted once.
                    counted[nb] = 1;
                    stack.push_back(nb);
                }
            }
        }
        // A region bordering both colours, or neither, scores for nobody. An empty board gives 0
        // to 0, while a single black stone on 9x9 gives black 1 + 80 = 81.
        if (touchesBlack && !touchesWhite)
            result.black += regionSize;
        else if (touchesWhite && !touchesBlack)
            result.white += regionSize;
    }
    return result;
}

}  // namespace kavarin

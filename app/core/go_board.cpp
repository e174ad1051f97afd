/*
 * Keeps the stones in a flat array and judges moves from per-chain counts rather than by
 * flood-filling around each move. A move passes through check, which refuses it or gathers the
 * neighbouring chains; play then places the stone, joins its own chains and captures enemy ones by
 * adjusting those counts. Edits that bypass play mark the chain data stale, and check rebuilds it
 * before the next move relies on it. Flood fills serve the rebuild, the removal of dead stones and
 * group queries, and leave their group in one shared list that the next fill overwrites.
 */
#include "core/go_board.h"

#include <cassert>

namespace kavarin {

namespace {

// Scratch space for flood fills, reused across calls so that a move allocates nothing.
// Cells are marked with a stamp that changes per fill, so the marks never need clearing.
struct FloodScratch {
    std::vector<std::uint32_t> mark;
    std::uint32_t stamp = 0;
    std::vector<int> stack;
    std::vector<int> group;

    std::uint32_t begin(size_t cells)
    {
        // Grows to the largest board seen; a smaller board uses the front part, where old marks
        // differ from the new stamp.
        if (mark.size() < cells)
            mark.resize(cells, 0);
        // When the counter wraps to 0 it would match cells that were never marked, and later
        // values could match old marks, so the array is cleared once and counting restarts at 1.
        if (++stamp == 0) {
            std::fill(mark.begin(), mark.end(), 0);
            stamp = 1;
        }
        stack.clear();
        group.clear();
        return stamp;
    }
};

// Boards live on the UI thread (the program has no worker threads), so one scratch serves all.
FloodScratch scratch;

}  // namespace

QString toString(Stone s)
{
    switch (s) {
    case Stone::black: return QStringLiteral("Stone.black");
    case Stone::white: return QStringLiteral("Stone.white");
    default: return QStringLiteral("Stone.empty");
    }
}

QString Point::toString() const
{
    return QStringLiteral("(%1,%2)").arg(x).arg(y);
}

// A size of zero or less gives a board without cells, on which contains is false for every point.
GoBoard::GoBoard(int size) : size_(size > 0 ? size : 0), cells_(size_t(size_) * size_t(size_), Stone::empty) {}

GoBoard::GoBoard(const GoBoard& other) : size_(other.size_), cells_(other.cells_), ko_(other.ko_) {}

GoBoard& GoBoard::operator=(const GoBoard& other)
{
    // Self-assignment is skipped so that valid chain data is not thrown away.
    if (this != &other) {
        size_ = other.size_;
        cells_ = other.cells_;
        ko_ = other.ko_;
        chainsValid_ = false;
    }
    return *this;
}

// Expects a stone at idx. Neighbours of the same colour are marked when pushed, so no stone enters
// the group twice. The caller reads the stones from scratch.group before another fill starts.
int GoBoard::floodGroup(int idx, bool stopAtLiberty) const
{
    FloodScratch& s = scratch;
    const std::uint32_t stamp = s.begin(cells_.size());
    const Stone colour = cells_[idx];
    int liberties = 0;
    s.mark[idx] = stamp;
    s.stack.push_back(idx);
    while (!s.stack.empty()) {
        const int cur = s.stack.back();
        s.stack.pop_back();
        s.group.push_back(cur);
        bool found = false;
        forEachNeighbour(cur, [&](int n) {
            if (s.mark[n] == stamp)
                return;
            const Stone c = cells_[n];
            if (c == Stone::empty) {
                s.mark[n] = stamp;  // count each liberty once
                ++liberties;
                found = true;
            } else if (c == colour) {
                s.mark[n] = stamp;
                s.stack.push_back(n);
            }
        });
        if (found && stopAtLiberty)
            return liberties;
    }
    return liberties;
}

// Scans in index order, so a chain's head is its lowest index after a rebuild; later merges may
// pick another head.
void GoBoard::rebuildChains()
{
    chains_.assign(cells_.size(), ChainCell{});
    for (int i = 0; i < int(cells_.size()); ++i) {
        if (cells_[i] == Stone::empty || chains_[i].head >= 0)
            continue;
        floodGroup(i, /*stopAtLiberty=*/false);
        const std::vector<int>& group = scratch.group;
        int libs = 0;
        for (size_t k = 0; k < group.size(); ++k) {
            const int g = group[k];
            chains_[g].head = i;
            chains_[g].next = group[(k + 1) % group.size()];
            // An empty point counts once per stone beside it. Stones at (0,0), (1,0) and (0,1)
            // with open surroundings give 4, since (1,1) counts twice, though there are 3 distinct
            // liberties.
            forEachNeighbour(g, [&](int n) { libs += cells_[n] == Stone::empty; });
        }
        chains_[i].size = int(group.size());
        chains_[i].libs = libs;
    }
    chainsValid_ = true;
}

// Joins two chains and returns the surviving head. The smaller chain is relabelled, which keeps
// the loop short. Pseudo-liberties can simply be added because shared empty points are counted per
// stone anyway.
int GoBoard::mergeChains(int a, int b)
{
    if (a == b)
        return a;
    if (chains_[a].size < chains_[b].size)
        std::swap(a, b);
    int s = b;
    do {
        chains_[s].head = a;
        s = chains_[s].next;
    } while (s != b);
    // Swapping one link from each ring makes a single ring: a-a2 and b-b2 become a-b2-b-a2.
    std::swap(chains_[a].next, chains_[b].next);
    chains_[a].size += chains_[b].size;
    chains_[a].libs += chains_[b].libs;
    return a;
}

void GoBoard::captureChain(int head, std::vector<Point>& captured)
{
    const size_t first = captured.size();
    int s = head;
    do {
        cells_[s] = Stone::empty;
        captured.push_back(Point{s % size_, s / size_});
        s = chains_[s].next;
    } while (s != head);
    // Every stone next to a removed one gains a liberty.
    for (size_t k = first; k < captured.size(); ++k) {
        // Runs after the whole chain is off the board, so its own stones are not credited.
        // Starting at first skips stones captured earlier in the same move, whose neighbours
        // already got their liberties.
        forEachNeighbour(captured[k].x, captured[k].y, [&](int n) {
            if (cells_[n] != Stone::empty)
                ++chains_[chains_[n].head].libs;
        });
    }
}

// Leaves stones and ko point untouched, so a refused move needs no rollback. The ko test ignores
// the colour: neither side may play there while the point is set.
std::optional<QString> GoBoard::check(int x, int y, Stone stone, Contact& contact)
{
    if (!contains(x, y))
        return QStringLiteral("越界");
    const int idx = index(x, y);
    if (cells_[idx] != Stone::empty)
        return QStringLiteral("该点已有子");
    if (stone == Stone::empty)
        return QStringLiteral("落子颜色不能为空");
    if (ko_ && *ko_ == Point{x, y})
        return QStringLiteral("打劫禁着点");
    if (!chainsValid_)
        rebuildChains();

    // A neighbouring chain dies (or is left without liberty) exactly when all its
    // pseudo-liberties are at this point.
    forEachNeighbour(x, y, [&](int n) {
        const Stone c = cells_[n];
        if (c == Stone::empty) {
            ++contact.emptyNeighbours;
            return;
        }
        const int head = chains_[n].head;
        for (int k = 0; k < contact.touchCount; ++k) {
            if (contact.touches[k].head == head) {
                ++contact.touches[k].adjacent;
                return;
            }
        }
        // Four slots are enough, as a point has at most four neighbours.
        contact.touches[contact.touchCount++] = Touch{head, 1, c};
    });
    const Stone enemy = opposite(stone);
    bool captures = false;
    bool breathes = contact.emptyNeighbours > 0;
    for (int k = 0; k < contact.touchCount; ++k) {
        const Touch& t = contact.touches[k];
        // What the chain keeps once this point is filled. With libs 2 and two of its stones
        // touching the point, 2 - 2 = 0 remain: an enemy chain is captured, an own chain lends no
        // breath.
        const int libsElsewhere = chains_[t.head].libs - t.adjacent;
        if (t.colour == enemy) {
            captures = captures || libsElsewhere == 0;
        } else {
            contact.joinsOwn = true;
            breathes = breathes || libsElsewhere > 0;
        }
    }
    // A capture makes the move legal even with no empty neighbour, because the removed stones open
    // a liberty.
    if (!captures && !breathes)
        return QStringLiteral("禁止自杀");
    return std::nullopt;
}

MoveResult GoBoard::play(int x, int y, Stone stone)
{
    MoveResult result;
    Contact contact;
    result.message = check(x, y, stone, contact);
    if (result.message)
        return result;

    const int idx = index(x, y);
    const Stone enemy = opposite(stone);
    const int touchCount = contact.touchCount;
    const Touch* touches = contact.touches;
    const int emptyNeighbours = contact.emptyNeighbours;
    cells_[idx] = stone;
    // Starts as a chain of one that links to itself, overwriting whatever an earlier stone left in
    // this cell.
    chains_[idx] = ChainCell{idx, idx, 1, emptyNeighbours};
    int head = idx;
    // The filled point is subtracted from a chain before it is merged, while its count is still
    // its own. The touched heads are distinct chains, so a merge does not invalidate the entries
    // still to come.
    for (int k = 0; k < touchCount; ++k) {
        chains_[touches[k].head].libs -= touches[k].adjacent;
        if (touches[k].colour == stone)
            head = mergeChains(head, touches[k].head);
    }
    // Captures follow the merges, so that freed liberties are credited to the final head of the
    // player's chain.
    for (int k = 0; k < touchCount; ++k) {
        if (touches[k].colour == enemy && chains_[touches[k].head].libs == 0)
            captureChain(touches[k].head, result.captured);
    }

    // Ko: one stone captured by a lone stone that is left with exactly one liberty.
    std::optional<Point> ko;
    // With no empty neighbour and no own chain joined, the captured point is the new stone's sole
    // liberty, so retaking there would repeat the position. Any other successful move clears the
    // old ko point.
    if (result.captured.size() == 1 && !contact.joinsOwn && emptyNeighbours == 0)
        ko = result.captured.front();
    ko_ = ko;
    result.ok = true;
    return result;
}

void GoBoard::setStone(int x, int y, Stone stone)
{
    if (!contains(x, y))
        return;
    cells_[index(x, y)] = stone;
    ko_.reset();
    chainsValid_ = false;
}

// Stones are collected first and erased afterwards. Erasing during the scan would give liberties
// to a neighbouring group that also has none, and the result would depend on scan order.
std::vector<Point> GoBoard::removeDeadStones()
{
    std::vector<char> seen(cells_.size(), 0);
    std::vector<int> dead;
    for (int i = 0; i < int(cells_.size()); ++i) {
        if (cells_[i] == Stone::empty || seen[i])
            continue;
        const int liberties = floodGroup(i, /*stopAtLiberty=*/false);
        for (int g : scratch.group)
            seen[g] = 1;
        if (liberties == 0)
            dead.insert(dead.end(), scratch.group.begin(), scratch.group.end());
    }
    if (!dead.empty())
        chainsValid_ = false;
    std::vector<Point> removed;
    removed.reserve(dead.size());
    for (int d : dead) {
        cells_[d] = Stone::empty;
        removed.push_back(Point{d % size_, d / size_});
    }
    return removed;
}

std::vector<SetupStone> GoBoard::allStones() const
{
    std::vector<SetupStone> out;
    for (int i = 0; i < int(cells_.size()); ++i) {
        if (cells_[i] != Stone::empty)
            out.push_back(SetupStone{cells_[i], Point{i % size_, i / size_}});
    }
    return out;
}

int GoBoard::stoneCount() const
{
    int n = 0;
    for (Stone s : cells_)
        n += s != Stone::empty;
    return n;
}

// A size mismatch stops a debug build; with assertions off the call changes nothing.
void GoBoard::copyFrom(const GoBoard& other)
{
    assert(other.size_ == size_);
    if (other.size_ != size_)
        return;
    cells_ = other.cells_;
    ko_ = other.ko_;
    chainsValid_ = false;
}

// The caller must supply at least size * size cells; extra ones are not read.
void GoBoard::restore(const Stone* cells, std::optional<Point> koPoint)
{
    std::copy(cells, cells + cells_.size(), cells_.begin());
    ko_ = koPoint;
    chainsValid_ = false;
}

GroupScan GoBoard::groupAt(int x, int y) const
{
    GroupScan out;
    if (!contains(x, y) || cells_[index(x, y)] == Stone::empty)
        return out;
    // The stones come in fill order, not row by row.
    out.liberties = floodGroup(index(x, y), /*stopAtLiberty=*/false);
    out.stones.reserve(scratch.group.size());
    for (int g : scratch.group)
        out.stones.push_back(Point{g % size_, g / size_});
    return out;
}

}  // namespace kavarin

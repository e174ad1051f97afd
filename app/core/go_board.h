#pragma once
// The rules of Go on one square board: stones, captures, suicide and simple ko.
// Knows nothing of turns, history or scoring; those belong to GoGame.

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kavarin {

enum class Stone : std::uint8_t { empty = 0, black = 1, white = 2 };

constexpr Stone opposite(Stone s)
{
    switch (s) {
    case Stone::black: return Stone::white;
    case Stone::white: return Stone::black;
    default: return Stone::empty;
    }
}

// "Stone.empty", "Stone.black", "Stone.white".
QString toString(Stone s);

// One intersection: x counted from the left edge, y from the top, both from 0.
struct Point {
    int x = 0;
    int y = 0;

    friend constexpr bool operator==(Point a, Point b) = default;
    constexpr int hashCode() const { return x * 1000 + y; }
    // "(3,4)"
    QString toString() const;
};

inline size_t qHash(Point p, size_t seed = 0) noexcept { return ::qHash(p.hashCode(), seed); }

struct MoveResult {
    bool ok = false;
    std::optional<QString> message;  // the refusal text when !ok
    std::vector<Point> captured;     // opponent stones removed by the move
};

struct SetupStone {
    Stone stone = Stone::empty;
    Point point;
    friend bool operator==(const SetupStone&, const SetupStone&) = default;
};

// A connected group of one colour and the number of distinct empty points next to it.
struct GroupScan {
    std::vector<Point> stones;
    int liberties = 0;
};

class GoBoard {
public:
    explicit GoBoard(int size);
    // Copies take the stones and the ko point; the chain bookkeeping is rebuilt on the
    // copy's first move, so snapshots of a position stay cheap.
    GoBoard(const GoBoard& other);
    GoBoard& operator=(const GoBoard& other);
    GoBoard(GoBoard&&) noexcept = default;
    GoBoard& operator=(GoBoard&&) noexcept = default;

    int size() const { return size_; }
    const std::vector<Stone>& cells() const { return cells_; }
    std::optional<Point> koPoint() const { return ko_; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < size_ && y < size_; }
    bool contains(Point p) const { return contains(p.x, p.y); }

    // Off-board points read as empty.
    Stone stoneAt(int x, int y) const { return contains(x, y) ? cells_[index(x, y)] : Stone::empty; }
    Stone stoneAt(Point p) const { return stoneAt(p.x, p.y); }

    MoveResult play(int x, int y, Stone stone);
    // Writes a cell without any rule check and clears the ko point; ignored off the board.
    void setStone(int x, int y, Stone stone);
    // Removes every group without a liberty, of both colours, judged before anything is removed.
    std::vector<Point> removeDeadStones();
    // Every stone, row by row from the top, each row from the left.
    std::vector<SetupStone> allStones() const;
    int stoneCount() const;
    GoBoard clone() const { return *this; }
    // Takes the cells and the ko point of a board of the same size.
    void copyFrom(const GoBoard& other);
    void clearKoPoint() { ko_.reset(); }
    // Puts back stones saved from cells() and a ko point (the game record's undo).
    void restore(const Stone* cells, std::optional<Point> koPoint);


    // The group through (x, y) with its liberty count; empty for an empty or off-board point.
    GroupScan groupAt(int x, int y) const;

    friend bool operator==(const GoBoard& a, const GoBoard& b)
    {
        return a.size_ == b.size_ && a.cells_ == b.cells_ && a.ko_ == b.ko_;
    }

private:
    // Per stone: its chain's head and the next stone of the chain (a circular list);
    // per head: the chain's stone count and pseudo-liberties (stone-to-empty adjacencies,
    // zero exactly when the chain has no liberty).
    struct ChainCell {
        int head = -1;
        int next = -1;
        int size = 0;
        int libs = 0;
    };

    int index(int x, int y) const { return x + y * size_; }
    // Visits the on-board neighbours of a cell: left, right, up, down.
    template <typename F>
    void forEachNeighbour(int idx, F&& f) const { forEachNeighbour(idx % size_, idx / size_, f); }
    template <typename F>
    void forEachNeighbour(int x, int y, F&& f) const
    {
        const int idx = index(x, y);
        if (x > 0) f(idx - 1);
        if (x + 1 < size_) f(idx + 1);
        if (y > 0) f(idx - size_);
        if (y + 1 < size_) f(idx + size_);
    }
    // Flood-fills the group at idx into the scratch list; stops early at the first
    // liberty when stopAtLiberty is set. Returns the liberty count (or 1 on an early stop).
    int floodGroup(int idx, bool stopAtLiberty) const;
    void rebuildChains();
    int mergeChains(int a, int b);
    void captureChain(int head, std::vector<Point>& captured);

    // The distinct chains next to a point and how many of their stones touch it.
    struct Touch {
        int head;
        int adjacent;
        Stone colour;
    };
    struct Contact {
        Touch touches[4];
        int touchCount = 0;
        int emptyNeighbours = 0;
        bool joinsOwn = false;
    };
    // Validates a move; on success fills in what the placement needs.
    std::optional<QString> check(int x, int y, Stone stone, Contact& contact);

    int size_;
    std::vector<Stone> cells_;
    std::optional<Point> ko_;
    std::vector<ChainCell> chains_;
    bool chainsValid_ = false;
};

}  // namespace kavarin

template <>
struct std::hash<kavarin::Point> {
    size_t operator()(kavarin::Point p) const noexcept { return std::hash<int>()(p.hashCode()); }
};

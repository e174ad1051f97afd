// Feeds arbitrary bytes to the SGF byte decoder and reader (both as decoded UTF-8 and as
// raw UTF-16), and checks that whatever the reader accepts survives a write and re-read.
#include "core/sgf.h"

#include <cstdint>
#include <cstdlib>

using namespace kavarin;

namespace {

void readAndRoundTrip(QStringView text)
{
    SgfGame game;
    try {
        game = parseSgf(text);
    } catch (const SgfException&) {
        return;
    }
    if (game.size < kMinSgfBoardSize || game.size > kMaxSgfBoardSize)
        std::abort();
    std::vector<Move> moves;
    for (const SgfMove& m : game.moves)
        moves.push_back(Move{m.stone, m.point, {}});
    const QString written = toSgf(QStringLiteral("b"), QStringLiteral("w"), game.size, game.komi, game.setupStones,
                                  moves, {.result = game.result});
    const SgfGame again = parseSgf(written);
    if (again.size != game.size || again.moves != game.moves || again.result != game.result ||
        again.setupStones.size() != game.setupStones.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    readAndRoundTrip(decodeSgfBytes(bytes));
    readAndRoundTrip(QStringView(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2)));
    return 0;
}

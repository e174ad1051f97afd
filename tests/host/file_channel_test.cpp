/*
 * Checks how the file channel turns method calls into dialog requests and dialog results into
 * replies, with no window involved. A fake dialog object calls back before it returns, so a test
 * can look at the reply right after the call. The cutting of suggested names is tested on its own
 * first, then once more through a save request, where the fake records the name it was given.
 */
#include "file_channel.h"

#include <gtest/gtest.h>

#include <deque>

using namespace kavarin::host;

namespace {

class FakeDialogs : public FileDialogs {
public:
    void save(const std::string& suggestedName, PathCallback done) override
    {
        names.push_back(suggestedName);
        done(answer);
    }
    void open(PathCallback done) override
    {
        ++opens;
        done(answer);
    }
    std::vector<std::string> names;
    int opens = 0;
    std::optional<std::string> answer;
};

// Writes through pointers because the channel is given ownership of the reply and may destroy it;
// the results stay with the test.
struct Recorded : Reply {
    std::optional<ReplyValue>* value;
    bool* notImplementedSeen;
    Recorded(std::optional<ReplyValue>* v, bool* n) : value(v), notImplementedSeen(n) {}
    void success(ReplyValue v) override { *value = std::move(v); }
    void notImplemented() override { *notImplementedSeen = true; }
};

}  // namespace

TEST(SuggestedName, CutTo259UnitsWithoutSplittingACharacter)
{
    EXPECT_EQ(cutToUtf16Units(std::string(300, 'a'), 259).size(), 259u);
    const std::string chinese = "对局_20240501_1230.sgf";
    EXPECT_EQ(cutToUtf16Units(chinese, 259), chinese);
    // 258 ASCII units and a character outside the BMP (two units) do not fit in 259.
    const std::string emoji = std::string(258, 'b') + "\xF0\x9F\x98\x80" + "c";
    EXPECT_EQ(cutToUtf16Units(emoji, 259), std::string(258, 'b'));
    EXPECT_EQ(cutToUtf16Units(emoji, 260), std::string(258, 'b') + "\xF0\x9F\x98\x80");
    // A Chinese character is one unit, three bytes.
    EXPECT_EQ(cutToUtf16Units("棋谱棋谱", 3), "棋谱棋");
}

TEST(FileChannel, AnswersThePathOrNoValue)
{
    auto owned = std::make_unique<FakeDialogs>();
    // Taken before the move, since the channel owns the dialogs from then on. The reference is
    // good for as long as the channel lives.
    FakeDialogs& dialogs = *owned;
    FileChannel channel(std::move(owned));
    std::optional<ReplyValue> value;
    bool notImplemented = false;
    auto call = [&](const std::string& method, Args args = {}) {
        // Clears the last reply, so that an unanswered call shows as an empty optional. The
        // notImplemented flag is not cleared and is therefore checked after the last call.
        value.reset();
        channel.handleCall(method, args, std::make_unique<Recorded>(&value, &notImplemented));
    };

    dialogs.answer = "/home/用户/棋谱/测试.sgf";
    call("saveDialog", {{"name", std::string(300, 'n')}});
    EXPECT_EQ(std::get<std::string>(*value), "/home/用户/棋谱/测试.sgf");
    EXPECT_EQ(dialogs.names.back(), std::string(259, 'n'));
    // Without a name argument the dialog is still asked, with an empty suggestion.
    call("saveDialog");
    EXPECT_EQ(dialogs.names.back(), "");

    for (const std::optional<std::string>& answer : {std::optional<std::string>(), std::optional<std::string>("")}) {
        dialogs.answer = answer;
        call("openDialog");
        ASSERT_TRUE(value);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(*value)) << "cancel and an empty path are no value";
    }
    EXPECT_EQ(dialogs.opens, 2);
    call("renameFile");
    EXPECT_TRUE(notImplemented);
    EXPECT_FALSE(value);
}

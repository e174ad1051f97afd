// A stand-in for KataGo in tests: speaks GTP and KataGo's analysis commands in KataGo's
// own forms, keeps its position with the project's board, and can be told by a script
// file to be slow, refuse, stay silent, print on standard error or exit. Every line it
// reads is appended to a log file. See README.md for the interface.
#include "core/go_game.h"
#include "engine/go_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kavarin;

namespace {

using std::chrono::milliseconds;

// ---------------------------------------------------------------------------------------
// Text helpers

std::string trim(std::string_view s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    // Past this test the view holds at least one character that is not blank, so the second search
    // always finds one and the length e - b + 1 is at least 1.
    if (b == std::string_view::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> words(std::string_view s)
{
    std::vector<std::string> out;
    std::istringstream in{std::string(s)};
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The line is the command itself or begins with it followed by a space.
bool matches(const std::string& line, const std::string& command)
{
    // The space test keeps a longer word from matching: "play" matches "play b D4" but not
    // "playout". Because the command may hold several words, a rule for "genmove b" leaves
    // "genmove w" alone. An empty command matches no line that has been trimmed and is not empty.
    return line == command || (line.size() > command.size() && line.compare(0, command.size(), command) == 0 &&
                               line[command.size()] == ' ');
}

// Numbers as C++ streams print them by default, exponent form for small values included.
std::string num(double v)
{
    char buf[32];
    // %g keeps six significant digits and switches to an exponent below 0.0001, so 0.4 prints as
    // "0.4" and 0.000034 as "3.4e-05".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Gives nothing for any other word. The analysis command also relies on this to tell whether its
// first argument names a side or is already an option.
std::optional<Stone> colourOf(const std::string& word)
{
    const std::string w = lower(word);
    if (w == "b" || w == "black")
        return Stone::black;
    if (w == "w" || w == "white")
        return Stone::white;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Output and the received-lines log

void out(const std::string& text)
{
    // The flush after every write is needed because stdout is fully buffered when it is a pipe;
    // without it a reply could sit here while the reader waits for it.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Ends the process from any thread. std::_Exit runs no destructors and no exit handlers, so the
// detached reader and timer threads cannot meet half-destroyed objects; it need not flush streams
// either, hence the two flushes first. The log files are flushed line by line where they are
// written.
[[noreturn]] void quit(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// ---------------------------------------------------------------------------------------
// Standard input, read by a thread of its own so that an analysis can run until the next
// line arrives, as KataGo's does.

class Input {
public:
    // `timedLog`, when given, gets every line with the time it arrived.
    void startReading(std::FILE* timedLog)
    {
        // The thread is detached and keeps using this object, so the Input must live as long as
        // the process. In main that holds because the program ends through quit, which never
        // unwinds main's locals.
        std::thread([this, timedLog] {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (timedLog) {
                    // The steady clock, which every process of the machine shares (a test
                    // reads it through QElapsedTimer).
                    const auto now = std::chrono::steady_clock::now().time_since_epoch();
                    // Written before the line is queued, so the time is that of arrival even when
                    // the main thread is asleep in a scripted delay or busy with an analysis. The
                    // plain log differs: main writes to it only when it takes a line from the
                    // queue.
                    std::fprintf(timedLog, "%lld %s\n",
                                 static_cast<long long>(std::chrono::duration_cast<milliseconds>(now).count()),
                                 line.c_str());
                    std::fflush(timedLog);
                }
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
                ready_.notify_all();
            }
            std::lock_guard lock(mutex_);
            // Set under the same lock as the queue, so a waiter cannot test the condition, miss
            // the change and then sleep for good.
            closed_ = true;
            ready_.notify_all();
        }).detach();
    }

    // The next line; none once the input has ended.
    std::optional<std::string> next()
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !lines_.empty() || closed_; });
        // Lines still queued when the input ends are handed out first; only a queue that is both
        // empty and closed gives nothing.
        if (lines_.empty())
            return std::nullopt;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

    // Waits up to `timeout`; true when a line (or the end of input) is waiting.
    bool pending(milliseconds timeout)
    {
        // Looks without taking: the waiting line stays queued for the next call of next(). The end
        // of input counts as pending too, or an analysis would run on after its client had gone.
        std::unique_lock lock(mutex_);
        return ready_.wait_for(lock, timeout, [this] { return !lines_.empty() || closed_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> lines_;
    bool closed_ = false;
};

// ---------------------------------------------------------------------------------------
// Processor load while a search runs, as KataGo's search threads make it: that many
// threads spin from the search's start to its end (FAKE_KATAGO_BURN_THREADS; none unset).

class Burn {
public:
    explicit Burn(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                unsigned long long x = 1;
                while (!done_.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                // Publishing the result gives the multiplications a visible use, so the loop's
                // work is not simply dropped. The arithmetic is unsigned and wraps around by
                // definition.
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
        }
    }
    ~Burn()
    {
        // Must come before the joins, since the threads leave their loops only when they see this
        // flag.
        done_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

    static int configuredThreads()
    {
        const char* value = std::getenv("FAKE_KATAGO_BURN_THREADS");
        // Text that is not a number counts as 0 and negative numbers are raised to 0, so both mean
        // no extra load.
        return value ? std::max(0, std::atoi(value)) : 0;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<unsigned long long> sink_{0};
    std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------------------
// The script

struct Rule {
    enum class Kind { delay, refuse, reply, exit, exitAfter } kind;
    std::string command;
    std::string text;  // refuse, reply
    int number = 0;    // delay in ms, exit code
    int afterMs = 0;   // exitAfter: how long after the command arrived
    bool signal = false;  // exitAfter: number is a signal the process dies of, not an exit code
};

// Everything the script file can change. Rules apply to the commands they match, while the other
// fields act as switches for the whole run. With no script the defaults here give the undisturbed
// engine.
struct Script {
    std::vector<Rule> rules;
    bool noInfo = false;
    std::optional<std::string> recordedInfo;  // the info line printed instead of its own
    bool extraEmptyLineAfterRefusal = false;
    bool passAfterPass = false;  // genmove passes back when the last move was a pass
    std::optional<int> intervalMs;
    double tempo = 0;  // points the side to move gains by having the move
    std::vector<std::string> stderrLines;

    const Rule* find(Rule::Kind kind, const std::string& line) const
    {
        // The first matching rule of a kind wins, so a specific rule has to stand above a general
        // one: "delay 500 genmove b" below "delay 10 genmove" would never be used. The pointer
        // stays valid only while the rules vector is unchanged.
        for (const Rule& r : rules) {
            if (r.kind == kind && matches(line, r.command))
                return &r;
        }
        return nullptr;
    }
};

// "reply genmove = pass" -> ("genmove", "pass"); "\n" in the text stands for a line break.
std::pair<std::string, std::optional<std::string>> splitAtEquals(const std::string& rest)
{
    size_t at = rest.find(" = ");
    size_t skip = 3;
    // An empty text has to be recognised separately: the script line was trimmed, so "reply play =
    // " arrives as "play =" and no longer contains " = ". With a length of 6 the cut is at 4,
    // leaving the command "play" and an empty text.
    if (at == std::string::npos && rest.size() >= 2 && rest.compare(rest.size() - 2, 2, " =") == 0) {
        at = rest.size() - 2;
        skip = 2;
    }
    // No equals sign means no text at all, which differs from an empty one: "refuse undo" falls
    // back to "unknown command", while "refuse undo =" refuses with nothing after the question
    // mark.
    if (at == std::string::npos)
        return {trim(rest), std::nullopt};
    std::string text = rest.substr(std::min(rest.size(), at + skip));
    // Each pass replaces two characters with one that cannot form a new match, so the loop ends.
    for (size_t i; (i = text.find("\\n")) != std::string::npos;)
        text.replace(i, 2, "\n");
    return {trim(rest.substr(0, at)), text};
}

// Reads the script once at the start. Lines are trimmed, blank lines and those starting with # are
// skipped, and an unreadable file or unknown verb ends the process with code 2, so that a mistyped
// script does not pass for normal engine behaviour. A missing or empty path gives the default
// script.
Script readScript(const char* path, const std::string& role)
{
    Script script;
    if (!path || !*path)
        return script;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "fake_katago: cannot read script %s\n", path);
        quit(2);
    }
    for (std::string raw; std::getline(in, raw);) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        // A line may be limited to one role. In the analysis process "play: delay 200 genmove" is
        // cleared and skipped below; in the play process the prefix is cut and "delay 200 genmove"
        // is read as usual. Lines without a prefix apply to both.
        for (const char* scope : {"play:", "analysis:"}) {
            const std::string s = scope;
            if (line.compare(0, s.size(), s) == 0) {
                if (s != role + ":")
                    line.clear();
                else
                    line = trim(line.substr(s.size()));
            }
        }
        if (line.empty())
            continue;
        const size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : trim(line.substr(space + 1));
        const auto numberAndCommand = [&](Rule::Kind kind) {
            const size_t sp = rest.find(' ');
            // For "delay 200 genmove b" the rest is "200 genmove b" and the first space is at 3,
            // so the number is 200 and the command "genmove b". With a number alone the command
            // stays empty and the rule matches nothing.
            script.rules.push_back({kind, trim(rest.substr(sp == std::string::npos ? rest.size() : sp)), {},
                                    std::atoi(rest.substr(0, sp).c_str())});
        };
        if (verb == "delay") {
            numberAndCommand(Rule::Kind::delay);
        } else if (verb == "exit") {
            numberAndCommand(Rule::Kind::exit);
        } else if (verb == "exit-after" || verb == "crash-after") {
            // exit-after <ms> <code> <command>, crash-after <ms> <signal> <command>
            std::istringstream in(rest);
            Rule rule{Rule::Kind::exitAfter, {}, {}, 0};
            rule.signal = verb == "crash-after";
            in >> rule.afterMs >> rule.number;
            // Takes what is left after the two numbers, so the command may contain spaces.
            // "crash-after 300 11 genmove b" gives 300 ms, signal 11 and "genmove b".
            std::getline(in, rule.command);
            rule.command = trim(rule.command);
            script.rules.push_back(rule);
        } else if (verb == "refuse") {
            auto [command, text] = splitAtEquals(rest);
            script.rules.push_back({Rule::Kind::refuse, command, text.value_or("unknown command"), 0});
        } else if (verb == "reply") {
            auto [command, text] = splitAtEquals(rest);
            script.rules.push_back({Rule::Kind::reply, command, text.value_or(""), 0});
        } else if (verb == "no-info") {
            script.noInfo = true;
        } else if (verb == "info-line") {
            std::ifstream recorded(rest);
            std::string info;
            // Only the first line of the recorded file is used, and it must begin with "info ".
            // This is checked while the script is read, so a bad recording stops the process
            // before any command is answered.
            if (!recorded || !std::getline(recorded, info) || info.rfind("info ", 0) != 0) {
                std::fprintf(stderr, "fake_katago: no info line in %s\n", rest.c_str());
                quit(2);
            }
            script.recordedInfo = trim(info);
        } else if (verb == "pass-after-pass") {
            script.passAfterPass = true;
        } else if (verb == "extra-empty-line-after-refusal") {
            script.extraEmptyLineAfterRefusal = true;
        } else if (verb == "tempo") {
            script.tempo = std::atof(rest.c_str());
        } else if (verb == "interval") {
            // In milliseconds, unlike the interval in the analysis command, which counts
            // hundredths of a second.
            script.intervalMs = std::atoi(rest.c_str());
        } else if (verb == "stderr") {
            script.stderrLines.push_back(rest);
        } else if (verb == "stderr-count") {
            const int n = std::atoi(rest.c_str());
            for (int i = 1; i <= n; ++i)
                script.stderrLines.push_back("fake stderr line " + std::to_string(i));
        } else {
            std::fprintf(stderr, "fake_katago: unknown script line: %s\n", raw.c_str());
            quit(2);
        }
    }
    return script;
}

// ---------------------------------------------------------------------------------------
// The position and a plausible, deterministic "search"

class Engine {
public:
    // Keeps a reference to the input, not a copy, because an analysis must watch the same queue
    // that main reads from. The Input therefore has to outlive the engine.
    Engine(Script script, Input& input) : script_(std::move(script)), input_(input) {}

    void handle(const std::string& line);

private:
    // A move as KataGo keeps it in its list: the colour as given, and a point or a pass.
    struct Played {
        Stone colour;
        std::optional<Point> point;
    };
    struct AnalyzeRequest {
        Stone side = Stone::black;
        int intervalMs = 1000;
        int maxMoves = 10;
        bool ownership = false;
        bool movesOwnership = false;
        bool rootInfo = false;
    };

    // A GTP response ends with an empty line, hence the two line breaks here and in refuse.
    void reply(const std::string& text) { out("= " + text + "\n\n"); }
    void refuse(const std::string& text)
    {
        out("? " + text + "\n\n" + (script_.extraEmptyLineAfterRefusal ? "\n" : ""));
    }
    void builtIn(const std::string& line);
    void resetBoard(int size);
    void undo();
    bool playAt(Stone colour, const std::string& vertex);
    void setPosition(const std::vector<std::string>& args);
    void analyze(const std::vector<std::string>& args);
    std::string infoLine(const AnalyzeRequest& request, int tick) const;
    std::string rawNn(Stone toPlay) const;
    std::string finalScore() const;
    std::string showboard() const;

    std::vector<Point> candidates(Stone colour, int limit) const;
    bool isOwnEye(Point p, Stone colour) const;
    double blackLead() const;
    // Black's lead with `toPlay` to move: the stone balance, komi, and the move in hand.
    double blackLead(Stone toPlay) const { return blackLead() + (toPlay == Stone::black ? script_.tempo : -script_.tempo); }
    // A logistic curve giving Black's chance of winning from Black's lead: a lead of 0 gives 0.5,
    // a lead of 6 about 0.73 and a lead of -6 about 0.27.
    static double winrateOf(double lead) { return 1.0 / (1.0 + std::exp(-lead / 6.0)); }
    std::vector<double> ownership(std::optional<Point> extra, Stone extraColour) const;
    std::string vertex(Point p) const { return toVertex(p, size_).toStdString(); }

    Script script_;
    Input& input_;
    int size_ = 19;
    double komi_ = 7.5;
    GoBoard board_{19};
    Stone toPlay_ = Stone::black;
    // As KataGo's: the position the list starts from (black to move there), and every move
    // played since. An analysis that names the other side changes toPlay_ but keeps both.
    GoBoard start_{19};
    std::vector<Played> moves_;
};

// Applies the script before the built-in commands, in a fixed order. An immediate exit comes first
// and sends no reply. A timed exit only starts a clock and lets the command go on. A delay is
// slept through before any answer, so it combines with a refusal, a scripted reply or the normal
// work. A refusal wins over a scripted reply.
void Engine::handle(const std::string& line)
{
    if (const Rule* r = script_.find(Rule::Kind::exit, line))
        quit(r->number);
    if (const Rule* r = script_.find(Rule::Kind::exitAfter, line)) {
        // A process that dies while it works on the command (a search under way, say).
        std::thread([ms = r->afterMs, code = r->number, bySignal = r->signal] {
            std::this_thread::sleep_for(milliseconds(ms));
            // Restoring the default action first makes sure no handler catches the signal. If the
            // default action does not end the process, quit below still does.
            if (bySignal) {
                // As a crash: no reply, no flush, the signal's default action.
                std::signal(code, SIG_DFL);
                std::raise(code);
            }
            quit(code);
        }).detach();
    }
    if (const Rule* r = script_.find(Rule::Kind::delay, line))
        std::this_thread::sleep_for(milliseconds(r->number));
    if (const Rule* r = script_.find(Rule::Kind::refuse, line))
        return refuse(r->text);
    if (const Rule* r = script_.find(Rule::Kind::reply, line))
        return reply(r->text);
    builtIn(line);
}

void Engine::builtIn(const std::string& line)
{
    const std::vector<std::string> w = words(line);
    // Needs at least one word in the line; main drops lines that trim to nothing.
    const std::string& cmd = w[0];
    const std::vector<std::string> args(w.begin() + 1, w.end());

    if (cmd == "name") {
        reply("KataGo");
    } else if (cmd == "version") {
        reply("1.17.2-fake");
    } else if (cmd == "protocol_version") {
        reply("2");
    } else if (cmd == "list_commands") {
        reply("name\nversion\nprotocol_version\nboardsize\nkomi\nclear_board\nset_position\nplay\nundo\nshowboard\ngenmove\n"
              "kata-analyze\nkata-raw-nn\nkata-set-param\nfinal_score\nquit");
    } else if (cmd == "quit") {
        reply("");
        quit(0);
    } else if (cmd == "boardsize") {
        const int n = args.empty() ? 0 : std::atoi(args[0].c_str());
        // Text that is not a number becomes 0 and is refused here too. The upper bound matches the
        // 19 column letters in showboard.
        if (n < 2 || n > 19)
            return refuse("unacceptable size");
        resetBoard(n);
        reply("");
    } else if (cmd == "komi") {
        char* end = nullptr;
        const double k = args.empty() ? 0 : std::strtod(args[0].c_str(), &end);
        // The test for no arguments has to come first, because the end pointer is still null then.
        // Otherwise it points at the first character that was not read, so "7.5x" is refused and
        // "7.5" accepted.
        if (args.empty() || *end)
            return refuse("syntax error");
        komi_ = k;
        reply("");
    } else if (cmd == "clear_board") {
        resetBoard(size_);
        reply("");
    } else if (cmd == "set_position") {
        setPosition(args);
    } else if (cmd == "play") {
        const std::optional<Stone> colour = args.size() == 2 ? colourOf(args[0]) : std::nullopt;
        if (!colour)
            return refuse("Expected two arguments for play but got '" + line + "'");
        // playAt has already sent the refusal, and a second response here would put the client one
        // answer out of step.
        if (!playAt(*colour, args[1]))
            return;
        reply("");
    } else if (cmd == "undo") {
        if (moves_.empty())
            return refuse("cannot undo");
        undo();
        reply("");
    } else if (cmd == "showboard") {
        reply(showboard());
    } else if (cmd == "genmove") {
        const std::optional<Stone> colour = args.size() == 1 ? colourOf(args[0]) : std::nullopt;
        if (!colour)
            return refuse("Expected one argument for genmove but got '" + line + "'");
        const bool passBack = script_.passAfterPass && !moves_.empty() && !moves_.back().point;
        // A pass answers a pass only when the script asks for it; otherwise the engine passes when
        // no candidate point is left. The move goes through playAt like any other, so undo can
        // take it back.
        const std::vector<Point> best = passBack ? std::vector<Point>{} : candidates(*colour, 1);
        const std::string move = best.empty() ? "pass" : vertex(best[0]);
        playAt(*colour, move);
        reply(move);
    } else if (cmd == "kata-analyze") {
        analyze(args);
    } else if (cmd == "kata-raw-nn") {
        // "kata-raw-nn [colour] <symmetry>": the colour judges that side to move, nothing changes.
        const std::optional<Stone> colour = args.size() == 2 ? colourOf(args[0]) : std::nullopt;
        // With one argument it is the symmetry and the side to move is judged; with two the first
        // must be a colour. The symmetry itself has no influence on the answer.
        if (args.empty() || args.size() > 2 || (args.size() == 2 && !colour))
            return refuse("Expected one or two arguments for kata-raw-nn but got '" + line + "'");
        reply(rawNn(colour.value_or(toPlay_)));
    } else if (cmd == "final_score") {
        reply(finalScore());
    } else if (cmd == "kata-set-param") {
        if (args.size() != 2)
            return refuse("Expected two arguments for kata-set-param");
        // Parameters are checked but not stored, so accepted values do not change later analyses.
        if (args[0] == "maxVisits" && std::atoi(args[1].c_str()) <= 0)
            return refuse("Could not set params: maxVisits must be a positive integer");
        reply("");
    } else {
        refuse("unknown command");
    }
}

// Starts an empty game: board, start position, side to move and move list change together, since
// undo rebuilds the first from the others. Komi is left as it was.
void Engine::resetBoard(int size)
{
    size_ = size;
    board_ = GoBoard(size);
    start_ = board_;
    toPlay_ = Stone::black;
    moves_.clear();
}

// As KataGo's undo: the list loses its last move and is played again from its start, where
// black is to move, whatever side an analysis had named since.
void Engine::undo()
{
    moves_.pop_back();
    // The position is rebuilt by replay, which also brings back stones that the removed move had
    // captured. Set-up stones survive because they are part of the start position.
    board_ = start_;
    toPlay_ = Stone::black;
    for (const Played& m : moves_) {
        if (m.point)
            board_.play(m.point->x, m.point->y, m.colour);
        toPlay_ = opposite(m.colour);
    }
}

// Plays for the colour given, whoever's turn it is, and records the move for undo. On failure it
// sends the refusal itself, returns false and leaves move list and side to move unchanged.
bool Engine::playAt(Stone colour, const std::string& where)
{
    if (lower(where) == "pass") {
        moves_.push_back({colour, std::nullopt});
        toPlay_ = opposite(colour);
        return true;
    }
    const std::optional<Point> p = tryParseVertex(QString::fromStdString(where), size_);
    if (!p) {
        refuse("Could not parse vertex: '" + where + "'");
        return false;
    }
    if (!board_.play(p->x, p->y, colour).ok) {
        refuse("illegal move");
        return false;
    }
    moves_.push_back({colour, *p});
    toPlay_ = opposite(colour);
    return true;
}

void Engine::setPosition(const std::vector<std::string>& args)
{
    const std::string illegal = "Illegal stone placements - overlapping stones or stones with no liberties?";
    if (args.size() % 2)
        return refuse("Expected an even number of arguments for set_position");
    // Stones go onto a separate board first, so a refusal at any point leaves the current position
    // and move list untouched.
    GoBoard board(size_);
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::optional<Stone> colour = colourOf(args[i]);
        const std::optional<Point> p = tryParseVertex(QString::fromStdString(args[i + 1]), size_);
        if (!colour || !p)
            return refuse("Could not parse vertex: '" + args[i + 1] + "'");
        if (board.stoneAt(*p) != Stone::empty)
            return refuse(illegal);
        board.setStone(p->x, p->y, *colour);
    }
    // Liberties are checked only once all stones are down, because a later stone can take the last
    // liberty of an earlier one.
    for (const SetupStone& s : board.allStones()) {
        if (board.groupAt(s.point.x, s.point.y).liberties == 0)
            return refuse(illegal);
    }
    board_ = board;
    start_ = board;
    toPlay_ = Stone::black;  // as KataGo's: black to move after a set-up, an empty move list
    moves_.clear();
    reply("");
}

// Streams info lines until another line arrives. That line is not consumed here: main reads it
// next and runs it as an ordinary command, so any input stops the search, even a blank line. All
// arguments are parsed before anything is changed or printed, so a refusal leaves the side to move
// alone.
void Engine::analyze(const std::vector<std::string>& args)
{
    AnalyzeRequest request;
    request.side = toPlay_;
    size_t i = 0;
    if (i < args.size()) {
        if (const std::optional<Stone> c = colourOf(args[i])) {
            request.side = *c;
            ++i;
        }
    }
    for (; i < args.size(); ++i) {
        const std::string& key = args[i];
        const bool hasValue = i + 1 < args.size();
        const std::string value = hasValue ? args[i + 1] : std::string();
        if (std::isdigit(static_cast<unsigned char>(key[0]))) {
            // Intervals are given in hundredths of a second: "kata-analyze b 50" and "kata-analyze
            // b interval 50" both report every 500 ms.
            request.intervalMs = std::atoi(key.c_str()) * 10;
        } else if (hasValue && key == "interval") {
            request.intervalMs = std::atoi(value.c_str()) * 10;
            ++i;
        } else if (hasValue && key == "maxmoves") {
            request.maxMoves = std::atoi(value.c_str());
            ++i;
        } else if (hasValue && (key == "ownership" || key == "movesOwnership" || key == "rootInfo")) {
            const bool on = value == "true";
            (key == "ownership" ? request.ownership : key == "movesOwnership" ? request.movesOwnership : request.rootInfo) = on;
            ++i;
        } else {
            return refuse("Could not parse analyze arguments or arguments out of range: '" + key + "'");
        }
    }
    // As KataGo: the side named is the side to move from now on; the move list stays, so
    // a later undo still works (and replays from the list's start).
    toPlay_ = request.side;
    // The script's interval overrides the one in the command, so tests can have quick reports
    // whatever the client asks for.
    if (script_.intervalMs)
        request.intervalMs = *script_.intervalMs;
    // Sent at once and without the closing empty line, which follows only when the analysis stops;
    // in between the response stays open for the info lines.
    out("=\n");
    const Burn burn(Burn::configuredThreads());
    // The wait serves as the timer too: a timeout means one interval has passed without input and
    // a report is due. The first report therefore comes after a full interval, and a line already
    // queued ends the analysis with none. The minimum of 1 ms keeps an interval of 0 from
    // spinning.
    for (int tick = 1; !input_.pending(milliseconds(std::max(1, request.intervalMs))); ++tick) {
        if (!script_.noInfo)
            out(script_.recordedInfo.value_or(infoLine(request, tick)) + "\n");
    }
    out("\n");
}

bool Engine::isOwnEye(Point p, Stone colour) const
{
    const int dx[] = {1, -1, 0, 0};
    const int dy[] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) {
        const int x = p.x + dx[k], y = p.y + dy[k];
        // Neighbours off the board count as own, so a corner point needs only two own stones
        // around it and an edge point three. Diagonals are not looked at.
        if (board_.contains(x, y) && board_.stoneAt(x, y) != colour)
            return false;
    }
    return true;
}

// Legal points that fill no own eye, nearest to the star points first.
std::vector<Point> Engine::candidates(Stone colour, int limit) const
{
    const int edge = size_ >= 13 ? 3 : size_ >= 7 ? 2 : size_ / 2;
    const int far = size_ - 1 - edge;
    const Point stars[] = {{far, edge}, {edge, far}, {far, far}, {edge, edge}, {size_ / 2, size_ / 2}};
    std::vector<std::pair<int, Point>> order;
    for (int y = 0; y < size_; ++y) {
        for (int x = 0; x < size_; ++x) {
            int d = 1000;
            for (Point s : stars)
                d = std::min(d, std::abs(s.x - x) + std::abs(s.y - y));
            // The key sorts by distance first, then by row and column. The position part is at
            // most 360 on a 19 board, below the factor of 1000, so it only breaks ties and no two
            // points share a key. On an empty 19 board the first candidate is thus x 3, y 3, and
            // the same position always gives the same moves.
            order.push_back({d * 1000 + y * size_ + x, Point{x, y}});
        }
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Point> found;
    for (const auto& [key, p] : order) {
        if (int(found.size()) >= limit)
            break;
        if (board_.stoneAt(p) != Stone::empty || isOwnEye(p, colour))
            continue;
        // Legality is found by playing on a copy, so the real position does not change.
        GoBoard trial = board_;
        if (trial.play(p.x, p.y, colour).ok)
            found.push_back(p);
    }
    return found;
}

double Engine::blackLead() const
{
    int diff = 0;
    for (Stone s : board_.cells())
        diff += s == Stone::black ? 1 : s == Stone::white ? -1 : 0;
    // Counts stones on the board, not territory, and is always from Black's side. An empty board
    // with komi 7.5 gives -0.5.
    return diff - (komi_ - 7.0);
}

// Values from Black's side, one per point, row by row with index x + y * size. The extra stone
// shows the board as if a candidate move had been placed, without touching the real position.
std::vector<double> Engine::ownership(std::optional<Point> extra, Stone extraColour) const
{
    GoBoard board = board_;
    if (extra)
        board.setStone(extra->x, extra->y, extraColour);
    std::vector<double> values(size_t(size_ * size_));
    for (int y = 0; y < size_; ++y) {
        for (int x = 0; x < size_; ++x) {
            const Stone here = board.stoneAt(x, y);
            double v = 0;
            if (here != Stone::empty) {
                v = here == Stone::black ? 0.92 : -0.92;
            } else {
                for (int dy = -4; dy <= 4; ++dy) {
                    for (int dx = -4; dx <= 4; ++dx) {
                        const Stone s = board.stoneAt(x + dx, y + dy);
                        // Each stone's influence falls by a factor of 0.6 per step: next to a lone
                        // black stone an empty point gets 0.6, two steps away 0.36. White stones
                        // subtract, and stones more than four columns or rows away do not count.
                        if (s != Stone::empty)
                            v += (s == Stone::black ? 1 : -1) * std::pow(0.6, std::abs(dx) + std::abs(dy));
                    }
                }
                // Tiny values, as the real engine prints them in exponent form.
                v = std::clamp(v, -0.95, 0.95) + ((x * 7 + y * 3) % 5 - 2) * 1.7e-05;
            }
            values[size_t(x + y * size_)] = v;
        }
    }
    return values;
}

// Builds one report from the current position and the tick number alone, so tests can predict it.
// Only the visit counts grow from tick to tick; moves, leads and win rates stay the same during an
// analysis.
std::string Engine::infoLine(const AnalyzeRequest& request, int tick) const
{
    const std::vector<Point> moves = candidates(request.side, std::max(1, request.maxMoves));
    const double lead = blackLead(request.side);
    const double sign = request.side == Stone::black ? 1 : -1;
    const auto join = [](const std::vector<double>& v) {
        std::string s;
        for (double d : v)
            s += ' ' + num(d);
        return s;
    };
    std::string line;
    int totalVisits = 0;
    for (size_t k = 0; k < moves.size(); ++k) {
        // Each move gets half the visits of the one before, and at least 1: on tick 4 they are
        // 100, 50, 25, 12. The shift is capped at 20 to stay below the width of an int.
        const int visits = std::max(1, (25 * tick) >> std::min<size_t>(k, 20));
        totalVisits += visits;
        // The best move gains 0.8 points for the side playing it and each later one 0.3 less. The
        // sign turns this into Black's lead: from a lead of -0.5, Black's first move shows 0.3 and
        // White's -1.3.
        const double moveLead = lead + sign * (0.8 - 0.3 * double(k));
        const double winrate = winrateOf(moveLead);
        if (!line.empty())
            line += ' ';
        line += "info move " + vertex(moves[k]) + " visits " + std::to_string(visits) + " edgeVisits " +
                std::to_string(visits) + " utility " + num((winrate - 0.5) * 2 * sign) + " winrate " + num(winrate) +
                " scoreMean " + num(moveLead) + " scoreStdev 30.5 scoreLead " + num(moveLead) + " scoreSelfplay " +
                num(moveLead * 0.9) + " prior " + num(0.4 / double(k + 1)) + " lcb " + num(winrate - 0.01) +
                " utilityLcb " + num((winrate - 0.51) * 2 * sign) + " weight " + std::to_string(visits) + " order " +
                std::to_string(k) + " pv " + vertex(moves[k]);
        // Up to two further moves follow, taken from the candidate list and wrapping at its end:
        // of three moves the last continues with the first and second. The bound on j keeps a move
        // from following itself when the list is short.
        for (size_t j = 1; j <= 2 && j < moves.size(); ++j)
            line += ' ' + vertex(moves[(k + j) % moves.size()]);
        if (request.movesOwnership)
            line += " movesOwnership" + join(ownership(moves[k], request.side));
    }
    if (request.rootInfo) {
        const double winrate = winrateOf(lead);
        line += " rootInfo visits " + std::to_string(totalVisits + 1) + " utility " + num((winrate - 0.5) * 2) +
                " winrate " + num(winrate) + " scoreMean " + num(lead) + " scoreStdev 30.6 scoreLead " + num(lead) +
                " scoreSelfplay " + num(lead * 0.9) + " weight " + std::to_string(totalVisits + 1) +
                " rawStWrError -1 rawStScoreError -1 rawVarTimeLeft -1";
    }
    if (request.ownership)
        line += " ownership" + join(ownership(std::nullopt, Stone::empty));
    return line;
}

std::string Engine::rawNn(Stone toPlay) const
{
    const double lead = blackLead(toPlay);
    // This answer is given from White's side, while the lead and ownership used here are Black's,
    // hence the changed signs below. The 0.0001 taken from the loss is the share printed as no
    // result, so the three add up to 1.
    const double whiteWin = 1 - winrateOf(lead);
    std::string text = "symmetry 0\nwhiteWin " + num(whiteWin) + "\nwhiteLoss " + num(1 - whiteWin - 0.0001) +
                       "\nnoResult 0.0001\nwhiteLead " + num(-lead) + "\nwhiteScoreSelfplay " + num(-lead * 0.9) +
                       "\nwhiteScoreSelfplaySq " + num(lead * lead + 900) +
                       "\nvarTimeLeft -1.000\nshorttermWinlossError -1.000\nshorttermScoreError -1.000\npolicy";
    const std::vector<Point> moves = candidates(toPlay, 1);
    for (int y = 0; y < size_; ++y) {
        text += '\n';
        for (int x = 0; x < size_; ++x) {
            const bool best = !moves.empty() && moves[0] == Point{x, y};
            // Occupied points have no policy value and print as NAN. The first candidate gets 0.4
            // and every other empty point the same small value, so the expected move stands out
            // clearly.
            text += board_.stoneAt(x, y) != Stone::empty ? "    NAN " : num(best ? 0.4 : 0.0001) + ' ';
        }
    }
    text += "\npolicyPass 0.000003 \nwhiteOwnership";
    const std::vector<double> own = ownership(std::nullopt, Stone::empty);
    for (int y = 0; y < size_; ++y) {
        text += '\n';
        for (int x = 0; x < size_; ++x)
            text += num(-own[size_t(x + y * size_)]) + ' ';
    }
    return text;
}

std::string Engine::finalScore() const
{
    // The score comes from the project's own rules: the stones on the board are set up in a fresh
    // game with the current komi, without the moves that led there.
    GoGame game(size_, komi_);
    for (const SetupStone& s : board_.allStones())
        game.setupStone(s.point.x, s.point.y, s.stone);
    const ScoreResult score = game.score();
    const double lead = score.black - (score.white + score.komi);
    // A tie is told with a small tolerance, since the lead is a floating-point number. Other
    // results look like "B+3.5" or "W+0.5", with the winner's margin always positive.
    if (std::abs(lead) < 1e-9)
        return "0";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c+%.1f", lead > 0 ? 'B' : 'W', std::abs(lead));
    return buf;
}

// KataGo's board text, without its hash and rules lines.
std::string Engine::showboard() const
{
    // Columns skip the letter I, as is usual for Go coordinates.
    static const char letters[] = "ABCDEFGHJKLMNOPQRST";
    std::string text = "MoveNum: " + std::to_string(moves_.size()) + "\n  ";
    for (int x = 0; x < size_; ++x)
        text += std::string(" ") + letters[x];
    for (int y = 0; y < size_; ++y) {
        char row[8];
        // Row 0 is the top of the board and carries the highest number. The buffer has room for
        // the line break, two digits and the terminator.
        std::snprintf(row, sizeof row, "\n%2d", size_ - y);
        text += row;
        for (int x = 0; x < size_; ++x) {
            const Stone s = board_.stoneAt(x, y);
            text += s == Stone::black ? " X" : s == Stone::white ? " O" : " .";
        }
    }
    return text + "\nNext player: " + (toPlay_ == Stone::black ? "Black" : "White");
}

// The role decides which script lines apply and fills in the log file name. It depends only on
// whether the -human-model option is present, so one script can serve both processes.
std::string roleOf(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "-human-model")
            return "play";
    }
    return "analysis";
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string role = roleOf(argc, argv);
    Script script = readScript(std::getenv("FAKE_KATAGO_SCRIPT"), role);

    const auto openLog = [&role](const char* variable) -> std::FILE* {
        const char* logPath = std::getenv(variable);
        if (!logPath || !*logPath)
            return nullptr;
        std::string path = logPath;
        // Replaces the first {role} in the path, so "gtp-{role}.log" becomes "gtp-play.log" or
        // "gtp-analysis.log" and the two processes can keep separate logs from one setting.
        if (const size_t at = path.find("{role}"); at != std::string::npos)
            path.replace(at, 6, role);
        // Opened for appending, so a restarted engine adds to the log of the run before. If the
        // file cannot be opened the result is null and logging is skipped.
        return std::fopen(path.c_str(), "a");
    };
    std::FILE* log = openLog("FAKE_KATAGO_LOG");
    std::FILE* timedLog = openLog("FAKE_KATAGO_TIMED_LOG");

    // Printed before the first command is read, and before the script is moved into the engine
    // below, which leaves this object without its lines.
    for (const std::string& line : script.stderrLines)
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);

    Input input;
    input.startReading(timedLog);
    Engine engine(std::move(script), input);
    while (const std::optional<std::string> line = input.next()) {
        // Logged before it is handled and flushed at once, so a command that makes the process
        // exit or crash is still on record. The line is written as received, blank lines included,
        // and trimmed only for the engine.
        if (log) {
            std::fprintf(log, "%s\n", line->c_str());
            std::fflush(log);
        }
        const std::string command = trim(*line);
        if (!command.empty())
            engine.handle(command);
    }
    // Reached when the input has ended and its last line is handled. Returning instead would
    // destroy the input and the engine while detached threads may still be running.
    quit(0);
}

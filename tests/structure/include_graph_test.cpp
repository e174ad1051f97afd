// The source tree's own shape, read from the files: modules (a header and its source) do not
// include each other in circles, and every folder includes only the folders above it in the
// README's layout, so that nothing under the screens depends on a widget.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

const QString kSourceDir = QStringLiteral(KAVARIN_SOURCE_DIR);

struct Include {
    QString spelled;  // as written between the quotes or angle brackets
    bool angled = false;
    QString target;  // the included file relative to the source folder; empty when not ours
    int line = 0;
};

struct SourceFile {
    QString path;    // relative to the source folder: "app/ui/coach/chat_panel.cpp"
    QString module;  // the path without its extension: a header and its source are one module
    std::vector<Include> includes;
};

QString moduleOf(const QString& path)
{
    const int dot = path.lastIndexOf(u'.');
    return dot < 0 ? path : path.left(dot);
}

// A quoted include is looked for beside the file first, then from app/ (the library's
// include folder).
QString resolve(const QString& file, const QString& spelled)
{
    const QDir root(kSourceDir);
    for (const QString& candidate :
         {QDir::cleanPath(QFileInfo(file).path() + u'/' + spelled), QDir::cleanPath(QStringLiteral("app/") + spelled)}) {
        if (QFileInfo(root.filePath(candidate)).isFile())
            return candidate;
    }
    return {};
}

// Every .h and .cpp of the program: the library and its web view module under app/, and
// the host program under runner/.
const std::vector<SourceFile>& sourceFiles()
{
    static const std::vector<SourceFile> files = [] {
        std::vector<SourceFile> found;
        const QDir root(kSourceDir);
        const QRegularExpression directive(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
        for (const QString& top : {QStringLiteral("app"), QStringLiteral("runner")}) {
            QDirIterator it(root.filePath(top), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = root.relativeFilePath(it.next());
                SourceFile source{path, moduleOf(path), {}};
                QFile file(root.filePath(path));
                if (!file.open(QIODevice::ReadOnly))
                    ADD_FAILURE() << "cannot read " << path.toStdString();
                QTextStream in(&file);
                int line = 0;
                while (!in.atEnd()) {
                    ++line;
                    const QRegularExpressionMatch m = directive.match(in.readLine());
                    if (!m.hasMatch())
                        continue;
                    const bool angled = m.captured(1) == QLatin1String("<");
                    const QString spelled = m.captured(2);
                    source.includes.push_back({spelled, angled, angled ? QString() : resolve(path, spelled), line});
                }
                found.push_back(std::move(source));
            }
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        return found;
    }();
    return files;
}

// module -> included module -> where ("app/x.cpp:3"), the first place it happens.
using ModuleGraph = std::map<QString, std::map<QString, QString>>;

ModuleGraph moduleGraph()
{
    ModuleGraph graph;
    for (const SourceFile& file : sourceFiles()) {
        graph[file.module];
        for (const Include& include : file.includes) {
            const QString to = moduleOf(include.target);
            if (include.target.isEmpty() || to == file.module)
                continue;
            graph[file.module].try_emplace(to, file.path + u':' + QString::number(include.line));
        }
    }
    return graph;
}

// The strongly connected parts of more than one module (Tarjan).
std::vector<std::vector<QString>> circles(const ModuleGraph& graph)
{
    std::map<QString, int> index;
    std::map<QString, int> low;
    std::vector<QString> stack;
    std::set<QString> onStack;
    std::vector<std::vector<QString>> found;
    int next = 0;
    std::function<void(const QString&)> visit = [&](const QString& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        for (const auto& [w, where] : graph.at(v)) {
            if (!graph.contains(w))
                continue;
            if (!index.contains(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (onStack.contains(w)) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v])
            return;
        std::vector<QString> part;
        QString w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            part.push_back(w);
        } while (w != v);
        if (part.size() > 1) {
            std::sort(part.begin(), part.end());
            found.push_back(std::move(part));
        }
    };
    for (const auto& [v, edges] : graph) {
        if (!index.contains(v))
            visit(v);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// One shortest way round a circle from its first module, each step with where it happens:
// "a → b (a.cpp:4) → a (b.h:8)".
QString describeCircle(const ModuleGraph& graph, const std::vector<QString>& part)
{
    const std::set<QString> members(part.begin(), part.end());
    const QString start = part.front();
    std::map<QString, QString> cameFrom;
    std::deque<QString> queue{start};
    std::optional<QString> last;
    while (!queue.empty() && !last) {
        const QString v = queue.front();
        queue.pop_front();
        for (const auto& [w, where] : graph.at(v)) {
            if (!members.contains(w))
                continue;
            if (w == start) {
                last = v;
                break;
            }
            if (!cameFrom.contains(w)) {
                cameFrom[w] = v;
                queue.push_back(w);
            }
        }
    }
    QStringList way{*last};
    while (way.front() != start)
        way.prepend(cameFrom.at(way.front()));
    way.append(start);
    QString text = way.front();
    for (qsizetype i = 1; i < way.size(); ++i)
        text += QStringLiteral(" → ") + way[i] + QStringLiteral(" (") + graph.at(way[i - 1]).at(way[i]) + u')';
    if (part.size() + 1 > static_cast<std::size_t>(way.size()))
        text += QStringLiteral("; the circle holds ") + QStringList(part.begin(), part.end()).join(QStringLiteral(", "));
    return text;
}

TEST(IncludeGraph, NoModulesIncludeEachOtherInACircle)
{
    ASSERT_GT(sourceFiles().size(), 100u) << "the source tree was not found at " << kSourceDir.toStdString();
    const ModuleGraph graph = moduleGraph();
    // Some edges are known to be there: the reading of a quoted include beside the file and
    // from app/ both work.
    ASSERT_TRUE(graph.at(QStringLiteral("app/ui/game/game_page")).contains(QStringLiteral("app/controller/game_controller")));
    ASSERT_TRUE(graph.at(QStringLiteral("app/main")).contains(QStringLiteral("app/app_globals")));

    QStringList found;
    for (const std::vector<QString>& part : circles(graph))
        found.append(describeCircle(graph, part));
    EXPECT_TRUE(found.isEmpty()) << "modules in a circle:\n  " << found.join(QStringLiteral("\n  ")).toStdString();
}

// The circle finder itself, on small graphs whose circles are known.
TEST(IncludeGraph, FindsEveryCircleOfAGraph)
{
    const auto edge = [](std::initializer_list<const char*> to) {
        std::map<QString, QString> edges;
        for (const char* t : to)
            edges[QString::fromLatin1(t)] = QStringLiteral("here");
        return edges;
    };
    const ModuleGraph graph{
        {"a", edge({"b"})},      {"b", edge({"c", "d"})}, {"c", edge({"a"})}, {"d", edge({"e"})},
        {"e", edge({"d", "f"})}, {"f", edge({})},         {"g", edge({"g"})},
    };
    const auto found = circles(graph);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(found[1], (std::vector<QString>{"d", "e"}));
    EXPECT_EQ(describeCircle(graph, found[0]), QStringLiteral("a → b (here) → c (here) → a (here)"));
    EXPECT_EQ(describeCircle(graph, found[1]), QStringLiteral("d → e (here) → d (here)"));
}

// ---- The folder order ----

// The README's layout from the bottom up: a folder includes only those before it here and
// its own. ui/widgets is the ground the screens stand on; the other screen folders are peers.
// The host program comes last: it includes whatever it runs.
struct Layer {
    QString folder;
    int rank;
};
const std::vector<Layer>& layers()
{
    static const std::vector<Layer> order{
        {QStringLiteral("common"), 0},      {QStringLiteral("platform"), 1},    {QStringLiteral("settings"), 2},
        {QStringLiteral("core"), 3},        {QStringLiteral("engine"), 4},      {QStringLiteral("backend"), 5},
        {QStringLiteral("records"), 6},     {QStringLiteral("coach"), 7},       {QStringLiteral("voice"), 8},
        {QStringLiteral("appshell"), 9},    {QStringLiteral("controller"), 10}, {QStringLiteral("ui/widgets"), 11},
        {QStringLiteral("ui"), 12},         {QStringLiteral("assets"), 13},     {QStringLiteral("webengine"), 14},
        {QStringLiteral("media"), 14},
    };
    return order;
}
constexpr int kUiRank = 11;
constexpr int kTopRank = 13;  // main, app_globals, test_probe beside the folders
constexpr int kRunnerRank = 15;

std::optional<int> rankOf(const QString& path)
{
    if (path.startsWith(QLatin1String("runner/")))
        return kRunnerRank;
    if (!path.startsWith(QLatin1String("app/")))
        return std::nullopt;
    const QString inApp = path.mid(4);
    if (!inApp.contains(u'/'))
        return kTopRank;
    // The longest folder of the table that holds the file.
    std::optional<int> rank;
    qsizetype matched = 0;
    for (const Layer& layer : layers()) {
        if (inApp.startsWith(layer.folder + u'/') && layer.folder.size() > matched) {
            rank = layer.rank;
            matched = layer.folder.size();
        }
    }
    return rank;
}

TEST(FolderOrder, IsTheReadmesLayout)
{
    QFile readme(QDir(kSourceDir).filePath(QStringLiteral("README.md")));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    qsizetype at = text.indexOf(QLatin1String("## Layout"));
    ASSERT_GE(at, 0);
    // The folders of the table as the README names them, in its order.
    const QStringList names{"`common/`",   "`platform/`", "`settings/`",   "`core/`",  "`engine/`", "`backend/`",
                            "`records/`",  "`coach/`",    "`voice/`",      "`appshell/`", "`controller/`",
                            "`ui/`",       "`widgets/`",  "`assets/`",     "`main`",   "`app_globals`",
                            "`webengine/`", "`media/`", "`runner/`"};
    for (const QString& name : names) {
        const qsizetype found = text.indexOf(name, at);
        ASSERT_GT(found, at) << name.toStdString() << " is not where this test expects it in the README's layout";
        at = found;
    }
}

TEST(FolderOrder, EveryFolderIncludesOnlyThoseAboveIt)
{
    QStringList wrong;
    for (const SourceFile& file : sourceFiles()) {
        const std::optional<int> from = rankOf(file.path);
        if (!from) {
            wrong.append(file.path + QStringLiteral(" is in no folder of the layout"));
            continue;
        }
        for (const Include& include : file.includes) {
            if (include.target.isEmpty())
                continue;
            const std::optional<int> to = rankOf(include.target);
            if (to && *to > *from)
                wrong.append(file.path + u':' + QString::number(include.line) + QStringLiteral(" includes ") +
                             include.target);
        }
    }
    EXPECT_TRUE(wrong.isEmpty()) << "includes against the folder order:\n  "
                                 << wrong.join(QStringLiteral("\n  ")).toStdString();
}

TEST(FolderOrder, NothingBelowTheScreensIncludesAWidgetHeader)
{
    const QDir widgetsDir(QStringLiteral(KAVARIN_QT_WIDGETS_DIR));
    ASSERT_TRUE(widgetsDir.exists(QStringLiteral("QWidget"))) << "Qt's widget headers are not at " KAVARIN_QT_WIDGETS_DIR;
    const QStringList entries = widgetsDir.entryList(QDir::Files);
    std::set<QString> widgetHeaders;
    for (const QString& name : entries) {
        if (name.startsWith(u'Q') && !name.contains(u'.'))
            widgetHeaders.insert(name);
    }
    QStringList wrong;
    for (const SourceFile& file : sourceFiles()) {
        const std::optional<int> rank = rankOf(file.path);
        if (!rank || *rank >= kUiRank)
            continue;
        for (const Include& include : file.includes) {
            const bool widgets = include.angled
                                     ? include.spelled.startsWith(QLatin1String("QtWidgets")) ||
                                           widgetHeaders.contains(include.spelled)
                                     : include.target.startsWith(QLatin1String("app/ui/"));
            if (widgets)
                wrong.append(file.path + u':' + QString::number(include.line) + QStringLiteral(" includes ") +
                             include.spelled);
        }
    }
    EXPECT_TRUE(wrong.isEmpty()) << "widget headers below the screens:\n  "
                                 << wrong.join(QStringLiteral("\n  ")).toStdString();
}

}  // namespace

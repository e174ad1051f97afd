// Lists the program keeps of itself, checked against its source: every dialog class is
// named in the dialog registry (the tables of leaving a dialog walk it), and no file but
// the request layer makes an HTTP client (so that every request has its limits and its
// abort).

#include "ui/widgets/dialog_registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <map>
#include <set>
#include <vector>

namespace {

const QString kSourceDir = QStringLiteral(KAVARIN_SOURCE_DIR);

struct Source {
    QString path;  // relative to the source folder
    QString text;
};

// Every .h and .cpp of the library and the host program.
const std::vector<Source>& sources()
{
    static const std::vector<Source> all = [] {
        std::vector<Source> found;
        const QDir root(kSourceDir);
        for (const QString& top : {QStringLiteral("app"), QStringLiteral("runner")}) {
            QDirIterator it(root.filePath(top), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    ADD_FAILURE() << "cannot read " << path.toStdString();
                found.push_back({root.relativeFilePath(path), QString::fromUtf8(file.readAll())});
            }
        }
        return found;
    }();
    return all;
}

// The classes that stand on a dialog of Qt, directly or through another class and by any of
// their bases (the dialog base itself aside): every one must be a registered dialog, which
// only a class on the dialog base can be.
std::set<QString> dialogClassesIn(const std::vector<Source>& files)
{
    const QRegularExpression declaration(QStringLiteral(R"(\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?:([^;{]*)\{)"));
    const QRegularExpression base(QStringLiteral(R"((?:public|protected|private)?\s*(?:(?:::)?kavarin::)?(\w+)\s*(?:,|$))"));
    std::multimap<QString, QString> derived;  // base -> class
    for (const Source& source : files) {
        for (auto it = declaration.globalMatch(source.text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            for (const QString& part : m.captured(2).split(u',')) {
                const QRegularExpressionMatch b = base.match(part.trimmed());
                if (b.hasMatch())
                    derived.emplace(b.captured(1), m.captured(1));
            }
        }
    }
    std::set<QString> dialogs;
    std::vector<QString> bases{QStringLiteral("AppDialog"), QStringLiteral("QDialog"), QStringLiteral("QMessageBox"), QStringLiteral("QInputDialog"),
                               QStringLiteral("QProgressDialog")};
    while (!bases.empty()) {
        const QString next = bases.back();
        bases.pop_back();
        for (auto [it, end] = derived.equal_range(next); it != end; ++it) {
            if (dialogs.insert(it->second).second)
                bases.push_back(it->second);
        }
    }
    dialogs.erase(QStringLiteral("AppDialog"));
    return dialogs;
}

std::set<QString> dialogClassesOfTheSource()
{
    return dialogClassesIn(sources());
}

}  // namespace

TEST(DialogRegistry, NamesEveryDialogClassOfTheSourceOnce)
{
    const std::set<QString> inSource = dialogClassesOfTheSource();
    ASSERT_GT(inSource.size(), 20u) << "the dialog classes are found";
    std::set<QString> registered;
    for (const kavarin::RegisteredDialog& dialog : kavarin::registeredDialogs())
        EXPECT_TRUE(registered.insert(dialog.className).second) << dialog.className.toStdString() << " twice";
    for (const QString& name : inSource)
        EXPECT_TRUE(registered.count(name)) << name.toStdString() << " is a dialog the registry does not name (KAVARIN_DIALOG)";
    for (const QString& name : registered)
        EXPECT_TRUE(inSource.count(name)) << name.toStdString() << " is registered but no dialog class of the source";
}

TEST(DialogRegistry, FindsADialogByAnyOfItsBases)
{
    const std::vector<Source> sample{{QStringLiteral("sample.h"), QStringLiteral(R"(
class Hosted : public QObject, public AppDialog {
struct Plain : kavarin::AppDialog {
class Bare final : public QDialog {
class Later : protected Hosted {
class Unrelated : public QWidget {
)")}};
    EXPECT_EQ(dialogClassesIn(sample),
              (std::set<QString>{QStringLiteral("Bare"), QStringLiteral("Hosted"), QStringLiteral("Later"), QStringLiteral("Plain")}));
}

TEST(RequestLayer, NoFileButTheRequestLayerMakesAnHttpClient)
{
    const QRegularExpression client(QStringLiteral(R"(\bQNetwork(AccessManager|Request|Reply)\b)"));
    for (const Source& source : sources()) {
        if (source.path == QLatin1String("app/backend/backend_client.cpp"))
            continue;
        const QRegularExpressionMatch m = client.match(source.text);
        EXPECT_FALSE(m.hasMatch()) << source.path.toStdString() << " uses " << m.captured(0).toStdString()
                                   << ": requests go through BackendClient (app/backend/backend_client.h)";
    }
}

// A text the user selects and copies (an engine error naming folders): a path keeps its
// slashes inside its line, and what is copied is the text as given.
#include "ui/widgets/selectable_text.h"

#include <QApplication>
#include <QClipboard>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavarin;

namespace {

// The shown lines, without the marks that steer their breaks.
QStringList shownLines(const SelectableText& text)
{
    QStringList lines;
    for (QTextBlock block = text.document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            QString line = block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
            line.remove(QChar(0x200B));
            line.remove(QChar(0x2060));
            lines << line.trimmed();
        }
    }
    return lines;
}

}  // namespace

TEST(SelectableText, APathBreaksBeforeItNotAfterItsSlashesAndCopiesAsGiven)
{
    const QString text = QStringLiteral("未找到 AI 引擎程序 katago（已查找：/home/newcomer/kavarin/build/release/runner/"
                                        "katago_runtime、/home/newcomer/.katago、/usr/local/bin）。安装方法见 README。\n下载："
                                        "KataGo 程序见 https://github.com/lightvector/KataGo/releases ，普通网络见 "
                                        "https://katagotraining.org/networks/ 。");
    SelectableText shown;
    shown.setText(text);
    shown.show();
    // Every width from a narrow window's banner to a wide one's: a path that fits on a line
    // stands whole on one (a longer one breaks where it must).
    for (int width = 260; width <= 760; width += 20) {
        shown.resize(width, shown.heightForWidth(width));
        QTest::qWait(0);
        const QStringList lines = shownLines(shown);
        for (const QString path : {QStringLiteral("/usr/local/bin"), QStringLiteral("/home/newcomer/.katago"),
                                   QStringLiteral("https://katagotraining.org/networks/")})
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(path); }))
                << width << ": " << path.toStdString() << " in\n" << lines.join(u'\n').toStdString();
    }
    EXPECT_EQ(shown.text(), text);
    shown.selectAll();
    shown.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), text);
}

/*
 * Checks the diagnostics text built from a device line and the engine logs. The fixture lays out
 * log files under a temporary root, and the tests compare either the whole collected text or the
 * tail of one file. Together they cover which logs are picked, how they are labelled, where long
 * ones are cut and what stands in the text when something cannot be read.
 */
#include "appshell/diagnostics.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kavarin;

namespace {

const QString kDevice = QStringLiteral("平台 linux · 版本 1.2.2+132");

class DiagnosticsTest : public ::testing::Test {
protected:
    // The support folder's own name shows in the channel logs' labels.
    QString support() const { return root.path() + QStringLiteral("/kavarin"); }

    QString write(const QString& name, const QByteArray& bytes, int ageSeconds = 0) const
    {
        return writeAt(support() + u'/' + name, bytes, ageSeconds);
    }
    QString writeAt(const QString& path, const QByteArray& bytes, int ageSeconds = 0) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The time is set through a second handle once the first has closed, so that the flushed
        // write cannot stamp the file as new again.
        if (ageSeconds > 0) {
            QFile stamped(path);
            stamped.open(QIODevice::ReadWrite);
            stamped.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        }
        return path;
    }

    QString collect() const
    {
        // The fallback folder is a sibling of the support folder, and the device text comes from a
        // callback so that a test can make it fail.
        return Diagnostics::collectFrom({support(), root.path() + QStringLiteral("/.katago")}, [] { return kDevice; });
    }

    // Lines "n:<line>" numbered from 1, a line of its own every 100 bytes.
    static QByteArray numberedLines(int bytes)
    {
        // Line n starts at byte (n - 1) * 100, so offsets in the tests translate directly into
        // line numbers. The final truncate may leave the last line incomplete.
        QByteArray out;
        for (int n = 1; out.size() < bytes; ++n)
            out += QByteArray::number(n).leftJustified(99, '.') + '\n';
        out.truncate(bytes);
        return out;
    }

    QTemporaryDir root;
};

}  // namespace

TEST_F(DiagnosticsTest, WithoutLogsTheTextSaysSo)
{
    QDir().mkpath(support());
    EXPECT_EQ(collect(), "== 设备 ==\n" + kDevice + "\n\n== 引擎日志 ==\n(无)\n");
    // A device callback that throws costs only its own section: the reason is printed there and
    // the engine section still follows.
    const QString failed = Diagnostics::collectFrom({support()}, []() -> QString { throw std::runtime_error("没有权限"); });
    EXPECT_TRUE(failed.startsWith("== 设备 ==\n(设备信息收集失败：没有权限)\n\n== 引擎日志 ==")) << failed.toStdString();
}

TEST_F(DiagnosticsTest, ShortLogsComeWholeUnderTheirNames)
{
    // The trailing line feeds and spaces are expected to vanish from the collected text.
    write("gtp_play.log", QByteArray(99, 'p') + "\n\n  ");
    write("gtp_analysis.log", "");
    // The 100 seconds put a.log clearly behind b.log, whatever the time resolution of the file
    // system.
    write("katago_logs/a.log", "older", 100);
    write("katago_logs/b.log", "newer\n");
    // None of the next three may appear: a wrong extension, a log inside a folder that is itself
    // named like a log, and an extension in capitals.
    write("katago_logs/c.txt", "not a log");
    write("katago_logs/sub.log/d.log", "in a subfolder");
    write("gtp_logs/x.LOG", "case as written");
    // The fallback installation in the user's folder logs beside its configs.
    writeAt(root.path() + "/.katago/gtp_analysis.log", "fallback");
    EXPECT_EQ(collect(), "== 设备 ==\n" + kDevice + "\n" +
                             "\n== kavarin/gtp_play.log ==\n" + QString(99, u'p') + "\n" +
                             "\n== b.log ==\nnewer\n" +
                             "\n== .katago/gtp_analysis.log ==\nfallback\n")
        << "no header for an empty log; the newest .log of a folder; no path of the home folder";
}

TEST_F(DiagnosticsTest, LongLogsAreCutAtALineAndTheBudgetEndsTheText)
{
    const QByteArray play = numberedLines(10000);
    write("gtp_play.log", play);
    const QString tail = Diagnostics::tail(support() + "/gtp_play.log", 8000);
    // The cut at byte 2000 drops everything up to the first line feed after it: all of line 21.
    EXPECT_TRUE(tail.startsWith("…（略去前 2000 字节）\n22.")) << tail.left(40).toStdString();
    EXPECT_TRUE(tail.endsWith(QString::fromLatin1(play.trimmed().right(99))));
    EXPECT_EQ(tail.size(), QStringLiteral("…（略去前 2000 字节）\n").size() + 8000 - 100 - 1);

    // Five logs of 20000 bytes: three tails of about 8000, a fourth with what is left.
    write("gtp_analysis.log", numberedLines(20000));
    write("katago_logs/k.log", numberedLines(20000));
    write("analysis_logs/a.log", numberedLines(20000));
    write("gtp_logs/g.log", numberedLines(20000));
    // Replaces the 10000-byte file from the first half, so that this log also exceeds the tail
    // limit.
    write("gtp_play.log", numberedLines(20000));
    const QString text = collect();
    for (const char* label : {"== kavarin/gtp_play.log ==", "== kavarin/gtp_analysis.log ==", "== k.log ==", "== a.log =="})
        EXPECT_TRUE(text.contains(label)) << label;
    const qsizetype fourth = text.indexOf("== a.log ==");
    // Three tails of nearly 8000 use up almost the whole text, so the fourth section, header
    // included, must stay short.
    EXPECT_LT(text.size() - fourth, 1000) << "the fourth log gets only what remains of the budget";
    EXPECT_LT(text.size(), 24200);
}

TEST_F(DiagnosticsTest, BytesAreCharactersAndUnreadableFilesSaySo)
{
    // These three bytes are one character in UTF-8, but the expected text has three: each byte
    // maps to the character of the same value, with no decoding.
    write("gtp_play.log", "\xE4\xB8\xAD\n");
    EXPECT_EQ(Diagnostics::tail(support() + "/gtp_play.log", 8000), QString::fromLatin1("\xE4\xB8\xAD"));
    // A missing file yields a message in place of its text, not an exception.
    EXPECT_TRUE(Diagnostics::tail(support() + "/missing.log", 8000).startsWith("(读取失败："));
}

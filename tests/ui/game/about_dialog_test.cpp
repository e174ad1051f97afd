#include "ui/game/about_dialog.h"

#include "support/dialog_test_support.h"

#include "main.h"
#include "backend/support_contact.h"
#include "settings/app_config.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

class AboutDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // No contact from the backend: the line shows the built-in one.
        backend.on("GET", "/api/kavarin/c/support", LoopbackReply::json(503, "{}"));
    }

    AboutDialog* openAbout()
    {
        showAboutKavarin(root);  // returns at once
        return topDialog<AboutDialog>();
    }
    static QString labelText(QWidget* dialog, const char* name)
    {
        // The label's text is read as HTML, and going through a document fragment leaves the plain
        // words to compare.
        return QTextDocumentFragment::fromHtml(child<QLabel>(dialog, name)->text()).toPlainText();
    }
};

TEST_F(AboutDialogTest, ShowsTheVersionTheTextsAndTheBuiltInContactTheSameEachTime)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Turns null when the dialog is destroyed, which is how the end of the round sees that
        // closing also deletes it.
        QPointer<AboutDialog> about = openAbout();
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(labelText(about, "aboutName"), QStringLiteral("青岚围棋 · Kavarin"));
        // Spelled out here and in the licence test, so a new version means changing both.
        EXPECT_EQ(labelText(about, "aboutVersion"), QStringLiteral("v1.2.2（build 132）"));
        EXPECT_EQ(labelText(about, "aboutIntro"),
                  QStringLiteral("在家就能随时对弈、复盘、问“这一步为什么”。对弈在本机离线完成，AI 讲解走云端。"));
        EXPECT_TRUE(labelText(about, "aboutSite").contains(QStringLiteral("官网：") + AppConfig::siteUrl() + QStringLiteral("（")));
        // Requests add up over the rounds, so round + 1 means that the second opening asks the
        // backend again after the first failed answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo("/api/kavarin/c/support") == std::size_t(round + 1); }, 30000));
        // A counted request does not mean its reply has been handled; the pause gives the dialog
        // time for that before the contact is read.
        QTest::qWait(50);
        EXPECT_EQ(child<QLabel>(about, "supportWechat")->text(), SupportInfo::builtIn().wechat);
        EXPECT_EQ(child<QLabel>(about, "supportQr")->width(), 150);
        if (round == 0) {
            shoot("about");
            click(about, "aboutClose");
        } else {
            QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(5, about->height() - 5));  // a tap outside
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }, 30000));
        EXPECT_TRUE(openDialogs(root).empty());
    }
}

TEST_F(AboutDialogTest, TheLicencePageListsTheEngineAndTheShippedComponentsFromTheirPackages)
{
    registerNativeLicenses();
    AboutDialog* about = openAbout();
    click(about, "aboutLicenses");
    auto* page = topDialog<LicensePage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(labelText(page, "aboutVersion"), QStringLiteral("v1.2.2（build 132）"));
    EXPECT_NE(child<QLabel>(page, "aboutLogo"), nullptr);
    EXPECT_FALSE(labelText(page, "licenseLegal").isEmpty());

    auto* list = child<QListWidget>(page, "licenseList");
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    // Guards the fixed indexes below: the two KataGo entries come first, while the three
    // components may stand anywhere.
    ASSERT_GE(names.size(), 5);
    EXPECT_EQ(names[0], QStringLiteral("KataGo"));
    EXPECT_EQ(names[1], QStringLiteral("KataGo 神经网络模型"));
    for (const char* component : {"Qt", "QCoro", "qtkeychain"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(component))) << component;

    // The notices are the packages' own copyright files.
    auto* text = child<QTextBrowser>(page, "licenseText");
    // The test has selected nothing yet, so the page must open on its first entry.
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("KataGo —— 围棋 AI 引擎")));
    // These packages must be installed where the test runs, or opening the file fails and ends the
    // test.
    const struct {
        const char* name;
        const char* file;
    } shipped[] = {{"QCoro", "/usr/share/doc/libqcoro6core0/copyright"}, {"Qt", "/usr/share/doc/libqt6core6/copyright"}};
    for (const auto& component : shipped) {
        SCOPED_TRACE(component.name);
        QFile file(QString::fromLatin1(component.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Changing the current row in code is enough to switch the text. The file is trimmed
        // because the page shows the notice without outer blank space.
        list->setCurrentRow(static_cast<int>(names.indexOf(QString::fromLatin1(component.name))));
        EXPECT_EQ(text->toPlainText(), QString::fromUtf8(file.readAll()).trimmed());
    }
    list->setCurrentRow(static_cast<int>(names.indexOf(QStringLiteral("QCoro"))));
    shoot("about_licences");

    // The page goes back to the about dialog.
    click(page, "licenseClose");
    // Comparing with the earlier pointer shows that the same about dialog stayed open beneath the
    // page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<AboutDialog>() == about; }, 30000));
    about->reject();
}

TEST_F(AboutDialogTest, OnALowWindowOnlyTheBodyScrolls)
{
    root->resize(700, 380);
    // Lets the new size take effect before the dialog opens over it.
    QCoreApplication::processEvents();
    AboutDialog* about = openAbout();
    auto* body = about->findChild<ScrollBody*>();
    ASSERT_NE(body, nullptr);
    // The scroll range is known only after layout, hence a wait and not a single check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return body->verticalScrollBar()->maximum() > 0; }, 30000)) << "once laid out";
    const QRect window = root->rect();
    for (const char* name : {"aboutName", "aboutVersion", "aboutLicenses", "aboutClose"}) {
        QWidget* widget = child<QWidget>(about, name);
        // Mapped to the root's coordinates, so that it can be compared with the root's own
        // rectangle.
        const QRect shown(widget->mapTo(root, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window.contains(shown)) << name;
        // Being outside the scroll body is what keeps these four in place while it scrolls.
        EXPECT_FALSE(body->isAncestorOf(widget)) << name;
    }
    shoot("about_low");
    about->reject();
}

}  // namespace

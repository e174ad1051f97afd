#include "main.h"

#include "app_globals.h"
#include "settings/app_config.h"
#include "common/api_exceptions.h"
#include "controller/game_controller.h"
#include "ui/account/bind_account_dialog.h"
#include "ui/account/login_dialog.h"
#include "ui/game/game_page.h"
#include "ui/game/license_registry.h"
#include "ui/game/update_dialog.h"

#include <QDebug>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QThreadPool>
#include <QTranslator>
#include <QVBoxLayout>

namespace kavarin {

namespace {

const QLocale kChinese(QLocale::Chinese, QLocale::China);

// Qt's own Chinese texts for its standard dialogs and buttons; once per process.
void installTranslations()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto* qt = new QTranslator(qApp);
    if (qt->load(kChinese, QStringLiteral("qt"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        qDebug().noquote() << QStringLiteral("未找到 Qt 中文翻译");
}

void applyTheme()
{
    const QColor seed(0xFF2E7D5B);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, seed);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, seed);
    palette.setColor(QPalette::Window, QColor(0xFFF7F6F2));
    QApplication::setPalette(palette);
}

QString kataGoLicense()
{
    return QStringList{
        QStringLiteral("KataGo —— 围棋 AI 引擎"),
        QStringLiteral("Copyright 2019-2025 David J Wu (\"lightvector\") and/or other authors of the content in this repository."),
        QStringLiteral("https://github.com/lightvector/KataGo"),
        QString(),
        QStringLiteral("MIT License"),
        QString(),
        QStringLiteral("Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
                       "associated documentation files (the \"Software\"), to deal in the Software without restriction, "
                       "including without limitation the rights to use, copy, modify, merge, publish, distribute, "
                       "sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is "
                       "furnished to do so, subject to the following conditions:"),
        QString(),
        QStringLiteral("The above copyright notice and this permission notice shall be included in all copies or "
                       "substantial portions of the Software."),
        QString(),
        QStringLiteral("THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING "
                       "BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND "
                       "NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, "
                       "DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT "
                       "OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE."),
    }
        .join(QLatin1Char('\n'));
}

}  // namespace

QString appTitle()
{
    return QStringLiteral("青岚围棋 · Kavarin");
}

KavarinApplication::KavarinApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KavarinApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("未处理的异常：") + errorText(error);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("未处理的异常：未知错误");
    }
    return false;
}

namespace {

// The game screen as the program shows it, with the real account dialogs: a signed-in user
// without phone or e-mail is asked to bind one, and the coach signs in when it must.
GamePageOptions homeOptions()
{
    GamePageOptions options;
    options.bindAccountDialog = [](QWidget* context) { return showBindAccountDialog(context); };
    options.signInDialog = [](QWidget* context, std::optional<QString> hint) {
        return showLoginDialog(context, std::move(hint));
    };
    return options;
}

}  // namespace

KavarinApp::KavarinApp(QWidget* parent) : QWidget(parent), home_(new GamePage(homeOptions(), this))
{
    setObjectName(QStringLiteral("kavarinApp"));
    setWindowTitle(appTitle());
    setLocale(kChinese);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(home_);
    rootNavigatorKey().install(this);
}

KavarinApp::~KavarinApp()
{
    // The engine's stop goes on after the screen has gone; the host waits for its end.
    // The page disposes its controller when it goes, right after this.
    if (const std::shared_ptr<GoEngine>& engine = home_->controller().engine())
        noteEngineEnding(engine);
}

// Chinese text in the Simplified Chinese glyph forms whatever the system's locale: left to
// itself, Qt picks the CJK face by the locale, and a non-Chinese one gets the Japanese forms.
QString preferSimplifiedChineseFont()
{
    for (const char* family : {"Noto Sans CJK SC", "Source Han Sans SC", "Microsoft YaHei UI", "Microsoft YaHei"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            QFont font = QApplication::font();
            font.setFamilies({QString::fromLatin1(family)});
            QApplication::setFont(font);
            return QString::fromLatin1(family);
        }
    }
    return {};
}

void registerNativeLicenses()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    LicenseRegistry::addLicense([] {
        return std::vector<LicenseEntry>{
            {QStringLiteral("KataGo"), kataGoLicense()},
            {QStringLiteral("KataGo 神经网络模型"),
             QStringLiteral("本应用内置的围棋神经网络权重来自 KataGo 项目开放发布的训练模型，用于本机离线对弈与分析。模型版权归 KataGo 项目及其贡献者所有。")},
        };
    });
}

void limitPaintThreads()
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

QWidget* kavarinMain(const QStringList& arguments, platform::MethodMessenger* messenger)
{
    Q_UNUSED(arguments);
    // Read once, before any service can send, so a configured backend never receives a
    // request meant for the built-in one (nor the other way round).
    AppConfig::load();
    QLocale::setDefault(kChinese);
    limitPaintThreads();
    installTranslations();
    preferSimplifiedChineseFont();
    applyTheme();
    platform::setAppMessenger(messenger);
    registerNativeLicenses();
    // The program is its own update component: a check the user asks for shows its outcome.
    installUpdateDialogs();
    return new KavarinApp;
}

}  // namespace kavarin

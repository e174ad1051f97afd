#include "ui/coach/auto_speak_question.h"
#include "ui/widgets/dialog_registry.h"

#include "backend/device_service.h"
#include "common/shared_task.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/ui_kit.h"
#include "voice/tts_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavarin {

AskAutoSpeakDialog::AskAutoSpeakDialog(QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("askAutoSpeakDialog"));
    setDismissible(false);
    setCardMaxWidth(340);
    card()->setStyleSheet(QStringLiteral("QFrame#dialogCard { background: white; border-radius: 14px; }"));
    QVBoxLayout* column = cardLayout();
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* icon = new QLabel(card());
    icon->setPixmap(glyphIcon(Glyph::speaker, QColor::fromRgba(kPrimaryGreen)).pixmap(QSize(22, 22), devicePixelRatioF()));
    auto* title = new QLabel(QStringLiteral("要把讲解读出来吗？"), card());
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600; color: #1F2420;"));
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* text = new QLabel(QStringLiteral("以后每次生成讲解都会自动念一遍。随时可以在「音效设置」里改。"), card());
    text->setObjectName(QStringLiteral("askAutoSpeakText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size: 14px; color: #3A403C;"));
    column->addWidget(text);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    QPushButton* no = makeLinkButton(QStringLiteral("不用了"), card());
    no->setObjectName(QStringLiteral("askAutoSpeakNo"));
    auto* yes = new BusyButton(QStringLiteral("开启朗读"), card());
    yes->setObjectName(QStringLiteral("askAutoSpeakYes"));
    buttons->addWidget(no);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    connect(no, &QAbstractButton::clicked, this, &QDialog::reject);
    // Escape answers as 不用了 does; only a tap beside the card is no answer.
    setCloseMark(no);
    connect(yes, &QAbstractButton::clicked, this, &QDialog::accept);
    setPrimaryButton(yes);
}

namespace {

// The question being asked for one speech service: it lives as the service's child, so
// callers of the same service share its one dialog.
class PendingQuestion : public QObject {
public:
    using QObject::QObject;
    SharedTask<bool> run;
};

// Shows the dialog and stores its answer (no answer counts as no), even when the view
// that asked has gone meanwhile.
QCoro::Task<bool> askAndStore(QPointer<QWidget> context, QPointer<TtsService> tts)
{
    const bool yes = co_await showModalAccepted(new AskAutoSpeakDialog(context));
    if (tts)
        co_await tts->setAutoSpeak(yes);
    DeviceService::instance().clearFreshInstall();
    co_return yes;
}

}  // namespace

QCoro::Task<void> maybeAskAutoSpeak(QWidget* context, TtsService& tts)
{
    QPointer<QWidget> view(context);
    QPointer<TtsService> service(&tts);
    if (tts.autoSpeakDecided())
        co_return;
    auto* pending = tts.findChild<PendingQuestion*>(QString(), Qt::FindDirectChildrenOnly);
    // A caller that comes while the question is open waits for that answer, even when its
    // own view has gone: the marker is still there until the answer is stored.
    if (!pending || !pending->run.isRunning()) {
        if (!DeviceService::instance().isFreshInstall()) {
            co_await tts.setAutoSpeak(tts.autoSpeak());
            co_return;
        }
        if (!view)
            co_return;  // nobody to ask; the question stays due
        if (!pending)
            pending = new PendingQuestion(&tts);
    }
    const std::function<QCoro::Task<bool>()> start = [view, service] { return askAndStore(view, service); };
    QCoro::Task<bool> answer = pending->run.join(start);
    co_await std::move(answer);
}

QCoro::Task<bool> confirmBeforeAutoSpeak(QWidget* context, TtsService& tts)
{
    QPointer<QWidget> view(context);
    QPointer<TtsService> service(&tts);
    co_await maybeAskAutoSpeak(context, tts);
    co_return view && service && service->autoSpeak();
}

KAVARIN_DIALOG(AskAutoSpeakDialog, {})

}  // namespace kavarin

#include "ui/game/whats_new_dialog.h"

#include "appshell/whats_new.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavarin {

namespace {

constexpr int kMaxWidth = 440;
constexpr int kMaxHeight = 520;

// One note: a small green dot level with the first line, and the text wrapping under itself.
QWidget* noteRow(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(8);
    auto* dot = new QLabel(row);
    dot->setFixedSize(5, 5);
    dot->setStyleSheet(QStringLiteral("background: #1B6E4F; border-radius: 2px;"));
    auto* dotBox = new QVBoxLayout;
    dotBox->setContentsMargins(0, 8, 0, 0);
    dotBox->addWidget(dot);
    dotBox->addStretch(1);
    layout->addLayout(dotBox);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("whatsNewNote"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #1F2A24; font-size: 13.5px; line-height: 150%;"));
    layout->addWidget(label, 1);
    return row;
}

}  // namespace

WhatsNewDialog::WhatsNewDialog(QStringList notes, QWidget* parent)
    : QDialog(parent), notes_(std::move(notes)), list_(new QScrollArea(this))
{
    setObjectName(QStringLiteral("whatsNewDialog"));
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumSize(kMaxWidth, kMaxHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* sparkle = new QLabel(QStringLiteral("✦"), this);
    sparkle->setStyleSheet(QStringLiteral("color: #1B6E4F; font-size: 20px;"));
    auto* title = new QLabel(QStringLiteral("已更新到 1.2.2"), this);
    title->setObjectName(QStringLiteral("whatsNewTitle"));
    title->setStyleSheet(QStringLiteral("color: #1F2A24; font-size: 16px; font-weight: 600;"));
    heading->addWidget(sparkle);
    heading->addWidget(title, 1);
    column->addLayout(heading);
    column->addSpacing(6);

    auto* lead = new QLabel(QStringLiteral("这一版新增了这些，顺手看一眼："), this);
    lead->setObjectName(QStringLiteral("whatsNewLead"));
    lead->setStyleSheet(QStringLiteral("color: #7A807C; font-size: 12.5px;"));
    column->addWidget(lead);
    column->addSpacing(14);

    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    for (const QString& note : notes_)
        bodyColumn->addWidget(noteRow(note, body));
    bodyColumn->addStretch(1);
    body->setStyleSheet(QStringLiteral("background: transparent;"));
    list_->setObjectName(QStringLiteral("whatsNewList"));
    list_->setWidget(body);
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    list_->viewport()->setAutoFillBackground(false);
    column->addWidget(list_, 1);
    column->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("知道了"), this);
    ok->setObjectName(QStringLiteral("whatsNewOk"));
    ok->setCursor(Qt::PointingHandCursor);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: #1B6E4F; color: white; border: none; border-radius: 10px;"
                                     " padding: 8px 18px; font-size: 14px; font-weight: 600; }"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    column->addLayout(buttons);

    // As high as the notes need, within the limit.
    body->adjustSize();
    const int wanted = 22 + 16 + 6 + 18 + 14 + body->sizeHint().height() + 12 + 40 + 18;
    resize(kMaxWidth, std::min(kMaxHeight, wanted));
}

void WhatsNewDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(rect(), 16, 16);
}

QCoro::Task<void> maybeShowWhatsNew(QWidget* screen)
{
    QPointer<QWidget> alive = screen;
    const std::optional<QStringList> notes = WhatsNew::pendingFor();
    if (!notes || notes->isEmpty() || !alive)
        co_return;
    QPointer<WhatsNewDialog> dialog = new WhatsNewDialog(*notes, alive->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
}

}  // namespace kavarin

/*
 * Builds the card that lists an update's notes and the coroutine that decides whether it appears.
 * maybeShowWhatsNew takes the pending notes, gives up when there is nothing to show or no screen
 * to show it over, and otherwise waits for the dialog to end. The constructor stacks a heading, a
 * lead line, the list and one button, turning each note into a row of a scrolling list. Card
 * width, column margins and list width are tied together by numbers that have to change as a set.
 */
#include "ui/game/whats_new_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "appshell/whats_new.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/glyph_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// Caps the card and also fixes the width at which the list measures its notes.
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
    // Eight pixels from the top bring the 5-pixel dot level with the first line, and the stretch
    // below holds it there when the note wraps to several lines.
    dotBox->setContentsMargins(0, 8, 0, 0);
    dotBox->addWidget(dot);
    dotBox->addStretch(1);
    layout->addLayout(dotBox);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("whatsNewNote"));
    label->setWordWrap(true);
    // Plain text shows characters such as < or & in a note as written instead of reading them as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #1F2A24; font-size: 13.5px; line-height: 150%;"));
    layout->addWidget(label, 1);
    return row;
}

// The notes take the height they need at the card's inner width (the card caps it), so
// that they scroll only when they do not fit.
class NoteList : public ScrollBody {
public:
    NoteList(QWidget* content, int innerWidth, QWidget* parent) : ScrollBody(content, parent), innerWidth_(innerWidth) {}
    QSize sizeHint() const override
    {
        // Wrapped labels grow taller as they get narrower, so the height is asked for at the real
        // width. The answer is not positive when the content has no width-dependent height, for
        // example with no notes, and then the plain size hint serves.
        const int h = widget()->heightForWidth(innerWidth_);
        return {innerWidth_, h > 0 ? h : widget()->sizeHint().height()};
    }

private:
    int innerWidth_;
};

}  // namespace

WhatsNewDialog::WhatsNewDialog(QStringList notes, QWidget* host) : AppDialog(host), notes_(std::move(notes))
{
    setObjectName(QStringLiteral("whatsNewDialog"));
    setCardMaxWidth(kMaxWidth);
    card()->setMaximumHeight(kMaxHeight);
    QVBoxLayout* column = cardLayout();
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* sparkle = new GlyphMark(Glyph::sparkle, 20, QColor(0x1B, 0x6E, 0x4F), card());
    auto* title = new QLabel(QStringLiteral("已更新到 1.2.2"), card());
    title->setObjectName(QStringLiteral("whatsNewTitle"));
    title->setStyleSheet(QStringLiteral("color: #1F2A24; font-size: 16px; font-weight: 600;"));
    heading->addWidget(sparkle);
    heading->addWidget(title, 1);
    column->addLayout(heading);
    column->addSpacing(6);

    auto* lead = new QLabel(QStringLiteral("这一版新增了这些，顺手看一眼："), card());
    lead->setObjectName(QStringLiteral("whatsNewLead"));
    lead->setStyleSheet(QStringLiteral("color: #7A807C; font-size: 12.5px;"));
    column->addWidget(lead);
    column->addSpacing(14);

    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    // Reads the member, because the parameter has already been moved from.
    for (const QString& note : notes_)
        bodyColumn->addWidget(noteRow(note, body));
    // The 48 is the column's left and right margins, 24 each, so the notes are measured at 440 -
    // 48 = 392 pixels. Other margins with the same 48 would give the list a wrong height.
    list_ = new NoteList(body, kMaxWidth - 48, card());
    list_->setObjectName(QStringLiteral("whatsNewList"));
    column->addWidget(list_, 1);
    column->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("知道了"), card());
    ok->setObjectName(QStringLiteral("whatsNewOk"));
    ok->setCursor(Qt::PointingHandCursor);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: #1B6E4F; color: white; border: none; border-radius: 10px;"
                                     " padding: 8px 18px; font-size: 14px; font-weight: 600; }"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setPrimaryButton(ok);
    buttons->addWidget(ok);
    column->addLayout(buttons);
}

QCoro::Task<void> maybeShowWhatsNew(QWidget* screen)
{
    QPointer<QWidget> alive = screen;
    const std::optional<QStringList> notes = WhatsNew::pendingFor();
    // A null screen ends here as well, since the guarded pointer is then null.
    if (!notes || notes->isEmpty() || !alive)
        co_return;
    auto* dialog = new WhatsNewDialog(*notes, alive);
    co_await runDialog(dialog);
}

KAVARIN_DIALOG(WhatsNewDialog, {})

}  // namespace kavarin

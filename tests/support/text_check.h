#pragma once
// Looks at every text a widget tree shows as a user sees it: each visible label, button,
// check box, line edit's placeholder, drop-down, tab, menu entry and read-only text (a
// selectable error) must be drawn in the
// Simplified Chinese face the program asks for (not a fallback, not the Japanese forms),
// with no character that no face has (drawn as a box),
// and must have the room it needs: its own contents rect, and no ancestor cutting it off
// (a scroll area cuts nothing in the directions it scrolls). Elided labels of the
// program's own buttons count as cut unless the caller says the ellipsis is meant.
//
//     EXPECT_TRUE(textsFit(dialog));                       // one tree
//     EXPECT_TRUE(textsFitOnScreen("wide, in play"));      // every shown window and menu
//
// The faces are those the test main sets up exactly as the program does at start.

#include "ui/widgets/action_button.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QtMath>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace kavarin::testing {

struct TextFault {
    QString where;    // the widget's path of object names (class names where it has none)
    QString text;     // the text as given to the widget
    QString problem;  // what is wrong, with the numbers
};

struct TextCheck {
    // The face every text must be drawn in; empty: the application font's first family,
    // which the program sets to its Simplified Chinese face.
    QString family;
    // Object names of widgets whose text is meant to be cut with "…" when it is long.
    QSet<QString> elidedOnPurpose;
    // Object names of subtrees not looked at.
    QSet<QString> skipped;
};

namespace detail {

inline QString pathOf(const QObject* o)
{
    QStringList parts;
    for (; o; o = o->parent()) {
        const QString name = o->objectName();
        parts.prepend(name.isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : name);
    }
    return parts.join(QLatin1Char('/'));
}

inline bool isChinese(char32_t u)
{
    return QChar::script(u) == QChar::Script_Han || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
}

// The characters of `text` that no face has, so that they show as the missing-glyph box.
inline QString missingGlyphs(const QString& text, const QFont& font)
{
    const auto hasBox = [&font](const QString& t) {
        QTextLayout layout(t, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            for (quint32 glyph : run.glyphIndexes())
                if (glyph == 0)
                    return true;
        return false;
    };
    QString plain = text;
    plain.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!hasBox(plain))
        return {};
    QString missing;
    for (char32_t u : plain.toUcs4()) {
        const QString one = QString::fromUcs4(&u, 1);
        if (!QChar::isSpace(u) && hasBox(one) && !missing.contains(one))
            missing += one;
    }
    return missing;
}

// The text as drawn: no mnemonic marks, no shortcut after a tab.
inline QString shownForm(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    return text;
}

class Checker {
public:
    explicit Checker(const TextCheck& check)
        : check_(check), family_(check.family.isEmpty() ? QApplication::font().families().value(0) : check.family)
    {
    }

    std::vector<TextFault> faults;

    static bool picturesOnly(const QString& text)
    {
        for (char32_t u : text.toUcs4())
            if (QChar::isLetterOrNumber(u) || QChar::isPunct(u))
                return false;
        return true;
    }

    void face(const QObject* where, const QString& text, const QFont& font)
    {
        if (text.trimmed().isEmpty())
            return;
        if (const QString boxes = missingGlyphs(text, font); !boxes.isEmpty())
            add(where, text, QStringLiteral("no face draws %1: it shows as a box").arg(boxes));
        const QString resolved = QFontInfo(font).family();
        if (resolved != family_) {
            // Pictures alone (an emoji avatar) are meant for a colour emoji face.
            if (picturesOnly(text) && resolved.contains(QStringLiteral("Emoji")))
                return;
            add(where, text, QStringLiteral("drawn in \"%1\", not \"%2\"").arg(resolved, family_));
            return;
        }
        const QRawFont raw = QRawFont::fromFont(font);
        QString missing;
        for (char32_t u : text.toUcs4())
            if (isChinese(u) && !raw.supportsCharacter(u))
                missing += QString::fromUcs4(&u, 1);
        if (!missing.isEmpty())
            add(where, text, QStringLiteral("\"%1\" has no glyph for %2: another face draws them").arg(family_, missing));
    }

    // `need` and `room` in the widget's own coordinates' sizes.
    void room(const QWidget* w, const QString& text, QSize need, QSize room, int slackY = 1)
    {
        if (need.width() > room.width())
            add(w, text, QStringLiteral("needs %1 px wide, has %2 px").arg(need.width()).arg(room.width()));
        else if (need.height() > room.height() + slackY)
            add(w, text, QStringLiteral("needs %1 px high, has %2 px").arg(need.height()).arg(room.height()));
    }

    void elided(const QWidget* w, const QString& text, const QString& shown)
    {
        if (shown != text && !check_.elidedOnPurpose.contains(w->objectName()))
            add(w, text, QStringLiteral("cut to \"%1\" (needs %2 px wide, has %3 px)")
                             .arg(shown)
                             .arg(w->fontMetrics().horizontalAdvance(text))
                             .arg(w->fontMetrics().horizontalAdvance(shown)));
    }

    // An ancestor that cuts off the rect (in w's coordinates) where the text is drawn.
    void ancestors(const QWidget* w, const QString& text, const QRect& drawn)
    {
        if (drawn.isEmpty())
            return;
        QRect r = drawn;
        const QWidget* child = w;
        for (const QWidget* p = w->parentWidget(); p; child = p, p = p->parentWidget()) {
            if (child->isWindow())
                break;
            r.translate(child->pos());
            // The scroll area's frame around its viewport cuts nothing the viewport did not.
            if (auto* area = qobject_cast<const QAbstractScrollArea*>(p); area && area->viewport() == child)
                continue;
            bool scrollsX = false, scrollsY = false;
            if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p) {
                scrollsX = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
                scrollsY = area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
            }
            const QRect box = p->rect();
            // What scrolls out of sight is not cut; above the viewport only its shown part counts.
            if (scrollsX) {
                r.setLeft(std::max(r.left(), box.left()));
                r.setRight(std::min(r.right(), box.right()));
            }
            if (scrollsY) {
                r.setTop(std::max(r.top(), box.top()));
                r.setBottom(std::min(r.bottom(), box.bottom()));
            }
            if (r.isEmpty())
                return;
            const bool cutX = !scrollsX && (r.left() < box.left() || r.right() > box.right());
            const bool cutY = !scrollsY && (r.top() < box.top() || r.bottom() > box.bottom());
            if (cutX || cutY) {
                add(w, text, QStringLiteral("cut off by %1: drawn at %2,%3 %4×%5 in its %6×%7")
                                 .arg(pathOf(p))
                                 .arg(r.x())
                                 .arg(r.y())
                                 .arg(r.width())
                                 .arg(r.height())
                                 .arg(box.width())
                                 .arg(box.height()));
                return;
            }
        }
    }

    void widget(const QWidget* w)
    {
        if (check_.skipped.contains(w->objectName()))
            return;
        if (auto* label = qobject_cast<const QLabel*>(w))
            this->label(label);
        else if (auto* b = qobject_cast<const ActionButton*>(w))
            actionButton(b);
        else if (auto* b = qobject_cast<const RailButton*>(w))
            railButton(b);
        else if (auto* b = qobject_cast<const QPushButton*>(w))
            pushButton(b);
        else if (auto* b = qobject_cast<const QToolButton*>(w))
            toolButton(b);
        else if (auto* b = qobject_cast<const QCheckBox*>(w))
            checkLike(b, QStyle::SE_CheckBoxContents);
        else if (auto* b = qobject_cast<const QRadioButton*>(w))
            checkLike(b, QStyle::SE_RadioButtonContents);
        else if (auto* e = qobject_cast<const QLineEdit*>(w))
            lineEdit(e);
        else if (auto* box = qobject_cast<const QComboBox*>(w))
            comboBox(box);
        else if (auto* tabs = qobject_cast<const QTabBar*>(w))
            tabBar(tabs);
        else if (auto* text = qobject_cast<const QTextEdit*>(w); text && text->isReadOnly())
            readOnlyText(text);
        else if (auto* group = qobject_cast<const QGroupBox*>(w))
            face(group, group->title(), group->font());
        for (const QObject* o : w->children()) {
            auto* child = qobject_cast<const QWidget*>(o);
            if (child && !child->isWindow() && child->isVisible())
                widget(child);
        }
    }

    void menu(const QMenu* m)
    {
        int widest = 0;
        QString widestText;
        // Entries that are widgets of their own draw their texts themselves.
        for (const QObject* o : m->children()) {
            auto* child = qobject_cast<const QWidget*>(o);
            if (child && !child->isWindow() && child->isVisible())
                widget(child);
        }
        for (const QAction* a : m->actions()) {
            if (a->isSeparator() || !a->isVisible() || qobject_cast<const QWidgetAction*>(a))
                continue;
            QFont font = a->font().resolve(m->font());
            const QString text = shownForm(a->text());
            face(m, text, font);
            const int need = QFontMetrics(font).horizontalAdvance(text);
            if (need > widest) {
                widest = need;
                widestText = text;
            }
        }
        if (m->isVisible() && m->sizeHint().width() > m->width())
            add(m, widestText, QStringLiteral("the menu needs %1 px wide, has %2 px").arg(m->sizeHint().width()).arg(m->width()));
    }

private:
    void add(const QObject* where, const QString& text, const QString& problem)
    {
        faults.push_back({pathOf(where), text, problem});
    }

    void label(const QLabel* l)
    {
        const QString text = l->text();
        if (text.isEmpty() || !l->pixmap().isNull())
            return;
        QRect cr = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        if (l->indent() > 0)
            cr.adjust((l->alignment() & Qt::AlignLeft) ? l->indent() : 0, 0, (l->alignment() & Qt::AlignRight) ? -l->indent() : 0, 0);
        const bool rich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        QSize need;
        QString plain = text;
        if (rich) {
            QTextDocument doc;
            doc.setDefaultFont(l->font());
            doc.setDocumentMargin(0);
            doc.setHtml(text);
            plain = doc.toPlainText();
            doc.setTextWidth(l->wordWrap() ? cr.width() : -1);
            need = QSize(qCeil(l->wordWrap() ? doc.idealWidth() : doc.size().width()), qCeil(doc.size().height()));
        } else {
            const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
            const QRect bounds(0, 0, l->wordWrap() ? cr.width() : 1 << 20, 1 << 20);
            need = l->fontMetrics().boundingRect(bounds, flags, text).size();
        }
        face(l, plain, l->font());
        // A label that draws its text only whole ("wholeOrNone") shows nothing cut.
        if (l->property("wholeOrNone").toBool() && cr.height() < need.height())
            return;
        if (!rich && !plain.contains(QLatin1Char('\n')) && need.height() < 2 * l->fontMetrics().lineSpacing())
            oneLine(l, plain, need, cr);
        else
            room(l, plain, need, cr.size());
        ancestors(l, plain, QStyle::alignedRect(l->layoutDirection(), l->alignment(), need.boundedTo(cr.size()), cr));
    }

    // One line: the width as measured, and in height the glyphs themselves, placed as the
    // label places its line (a CJK face's line box is much taller than its glyphs).
    void oneLine(const QLabel* l, const QString& text, QSize need, const QRect& cr)
    {
        if (need.width() > cr.width()) {
            room(l, text, need, cr.size());
            return;
        }
        const QFontMetrics fm = l->fontMetrics();
        const Qt::Alignment v = l->alignment() & Qt::AlignVertical_Mask;
        const int lineTop = v & Qt::AlignTop      ? cr.top()
                            : v & Qt::AlignBottom ? cr.bottom() + 1 - fm.height()
                                                  : cr.top() + (cr.height() - fm.height()) / 2;
        const QRect ink = fm.tightBoundingRect(text).translated(0, lineTop + fm.ascent());
        if (ink.top() < cr.top() || ink.bottom() > cr.bottom())
            add(l, text, QStringLiteral("its glyphs need %1 px high, have %2 px (rows %3 to %4 of %5 to %6)")
                             .arg(ink.height())
                             .arg(cr.height())
                             .arg(ink.top())
                             .arg(ink.bottom())
                             .arg(cr.top())
                             .arg(cr.bottom()));
    }

    void actionButton(const ActionButton* b)
    {
        face(b, b->text(), b->font());
        elided(b, b->text(), b->shownText());
        ancestors(b, b->text(), b->rect());
    }

    void railButton(const RailButton* b)
    {
        face(b, b->text(), b->font());
        elided(b, b->text(), b->shownText());
        const QRect label = b->labelRect();
        room(b, b->text(), {0, b->fontMetrics().height()}, label.size(), 0);
        ancestors(b, b->text(), QRect(label.topLeft(), QSize(label.width(), b->fontMetrics().height())));
    }

    // One line of the widget's font, with `beside` px more beside it (an icon, a tab's padding).
    static QSize lineNeed(const QWidget* w, const QString& text, int beside = 0)
    {
        return {w->fontMetrics().horizontalAdvance(text) + beside, w->fontMetrics().height()};
    }

    // The gap a button or drop-down leaves between its icon and its text.
    static constexpr int kIconGap = 4;

    static int iconRoom(const QIcon& icon, QSize iconSize)
    {
        return icon.isNull() ? 0 : iconSize.width() + kIconGap;
    }

    // Where a centred text of that size is drawn in the box.
    static QRect centred(QSize need, const QRect& box)
    {
        return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, need.boundedTo(box.size()), box);
    }

    // A one-line text in its `box`: its face, its room, and no ancestor cutting it where it is
    // `drawn` (none given: centred in the box).
    void lineInBox(const QWidget* w, const QString& text, int beside, const QRect& box, std::optional<QRect> drawn = {})
    {
        const QSize need = lineNeed(w, text, beside);
        face(w, text, w->font());
        room(w, text, need, box.size());
        ancestors(w, text, drawn.value_or(centred(need, box)));
    }

    static QStyleOptionButton buttonOption(const QAbstractButton* b)
    {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        return opt;
    }

    void pushButton(const QPushButton* b)
    {
        const QString text = shownForm(b->text());
        if (text.isEmpty())
            return;
        QStyleOptionButton opt = buttonOption(b);
        if (b->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        if (b->autoDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        lineInBox(b, text, iconRoom(b->icon(), b->iconSize()), contents);
    }

    void toolButton(const QToolButton* b)
    {
        const QString text = shownForm(b->text());
        // A tool button without an icon shows its text whatever its style says.
        const bool iconOnly = b->toolButtonStyle() == Qt::ToolButtonIconOnly || b->toolButtonStyle() == Qt::ToolButtonFollowStyle;
        if (text.isEmpty() || (iconOnly && !b->icon().isNull()))
            return;
        face(b, text, b->font());
        // The button's own size hint is cached across font changes: the text measured now,
        // plus the style's margins around the contents.
        QStyleOptionToolButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.toolButtonStyle = b->toolButtonStyle();
        opt.subControls = QStyle::SC_ToolButton;
        const QSize margins = b->style()->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(0, 0), b);
        QSize need = lineNeed(b, text);
        if (!b->icon().isNull() && b->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
            need = QSize(need.width() + b->iconSize().width() + kIconGap, std::max(need.height(), b->iconSize().height()));
        else if (!b->icon().isNull() && b->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
            need = QSize(std::max(need.width(), b->iconSize().width()), need.height() + b->iconSize().height() + kIconGap);
        room(b, text, need + margins, b->size(), 0);
        ancestors(b, text, centred(need, b->rect()));
    }

    void checkLike(const QAbstractButton* b, QStyle::SubElement contentsElement)
    {
        const QString text = shownForm(b->text());
        if (text.isEmpty())
            return;
        const QStyleOptionButton opt = buttonOption(b);
        const QRect contents = b->style()->subElementRect(contentsElement, &opt, b);
        lineInBox(b, text, iconRoom(b->icon(), b->iconSize()), contents, b->rect());
    }

    void lineEdit(const QLineEdit* e)
    {
        const QString shown = e->text().isEmpty() ? e->placeholderText() : e->text();
        if (shown.isEmpty() || e->echoMode() != QLineEdit::Normal)
            return;
        face(e, shown, e->font());
        if (!e->text().isEmpty())
            return;  // typed text scrolls; the placeholder must fit
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.rect = e->contentsRect();
        opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        const QMargins margins = e->textMargins();
        const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e)
                            .marginsRemoved(margins)
                            .adjusted(2, 0, -2, 0);  // the line edit's own horizontal margin
        room(e, shown, lineNeed(e, shown), r.size());
    }

    void comboBox(const QComboBox* box)
    {
        const QString text = box->currentText();
        if (text.isEmpty())
            return;
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.editable = box->isEditable();
        opt.frame = box->hasFrame();
        opt.currentText = text;
        opt.currentIcon = box->itemIcon(box->currentIndex());
        opt.iconSize = box->iconSize();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
        lineInBox(box, text, iconRoom(opt.currentIcon, box->iconSize()), field, box->rect());
        for (int i = 0; i < box->count(); ++i)
            face(box, box->itemText(i), box->font());
    }

    // A text shown for reading (and copying): all of it in its viewport unless it scrolls.
    void readOnlyText(const QTextEdit* e)
    {
        const QString text = e->toPlainText();
        if (text.trimmed().isEmpty())
            return;
        face(e, text, e->font());
        const QWidget* view = e->viewport();
        std::unique_ptr<QTextDocument> doc(e->document()->clone());
        doc->setTextWidth(view->width());
        const QSize need(qCeil(doc->idealWidth()), qCeil(doc->size().height()));
        if (e->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            room(e, text, need, view->size());
        ancestors(e, text, QRect(view->geometry().topLeft(), need.boundedTo(view->size())));
    }

    void tabBar(const QTabBar* tabs)
    {
        const int pad = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            const QRect r = tabs->tabRect(i);
            lineInBox(tabs, shownForm(tabs->tabText(i)), pad, r, r);
        }
    }

    const TextCheck& check_;
    QString family_;
};

}  // namespace detail

// Every fault of the shown widgets in `root`'s tree (`root` itself included).
inline std::vector<TextFault> findTextFaults(const QWidget* root, const TextCheck& check = {})
{
    detail::Checker checker(check);
    if (root && root->isVisible())
        checker.widget(root);
    return checker.faults;
}

// The faces of a menu's entries, and a menu narrower than its widest entry.
inline std::vector<TextFault> findMenuFaults(const QMenu* menu, const TextCheck& check = {})
{
    detail::Checker checker(check);
    checker.menu(menu);
    return checker.faults;
}

inline QString describeTextFaults(const std::vector<TextFault>& faults)
{
    QStringList lines;
    for (const TextFault& f : faults)
        lines << QStringLiteral("  %1 \"%2\": %3").arg(f.where, f.text, f.problem);
    return lines.join(QLatin1Char('\n'));
}

inline ::testing::AssertionResult textsFitResult(const std::vector<TextFault>& faults, const QString& what)
{
    if (faults.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.size() << " text(s) in " << what.toStdString()
                                         << " drawn wrongly:\n" << describeTextFaults(faults).toStdString();
}

// EXPECT_TRUE(textsFit(widget)): every text of the tree has its face and its room.
inline ::testing::AssertionResult textsFit(const QWidget* root, const TextCheck& check = {})
{
    return textsFitResult(findTextFaults(root, check), root ? detail::pathOf(root) : QStringLiteral("(none)"));
}

// Every shown window: the main window, dialogs, open menus, toasts.
inline ::testing::AssertionResult textsFitOnScreen(const QString& what, const TextCheck& check = {})
{
    std::vector<TextFault> all;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* menu = qobject_cast<const QMenu*>(w)) {
            for (TextFault& f : findMenuFaults(menu, check))
                all.push_back(std::move(f));
            continue;
        }
        for (TextFault& f : findTextFaults(w, check))
            all.push_back(std::move(f));
    }
    return textsFitResult(all, what);
}

}  // namespace kavarin::testing

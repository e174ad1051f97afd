/*
 * Builds two dialogs: one with the program's name, version, ownership, contact and main
 * components, and a second, opened from the first, that lists licences beside their texts. Small
 * helpers make the labels, icons and the title row that both dialogs share. Licence entries come
 * from LicenseRegistry and from notices in the Qt resources, and are gathered each time the
 * licence page is constructed. That page keeps them in entries_, and the list's row number is the
 * index into it, so the two must stay in the same order.
 */
#include "ui/game/about_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "common/fire_and_forget.h"
#include "settings/app_config.h"
#include "settings/app_version.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/support_contact_line.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// The value carries an alpha byte, but style sheets get kAccent.name(), which yields only the
// #rrggbb form.
const QColor kAccent{0xFF1B6E4F};
const QString kDark = QStringLiteral("#1F2420");
const QString kGrey = QStringLiteral("#6F746F");
const QString kLightGrey = QStringLiteral("#9A9E99");

// The maker's own texts.
const QString kRightsLine = QStringLiteral("© 2026 Kavarin 开发团队 保留所有权利");
const QString kOwnership = QStringLiteral("本软件由 Kavarin 开发团队自主开发，享有全部著作权。");
const QString kRegistration = QStringLiteral("备案号待公布");
const QString kLegalLine = QStringLiteral("© 2026 Kavarin 开发团队 保留所有权利。本软件使用的开源组件按各自许可证授权。");

QLabel* text(const QString& content, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(content, parent);
    // Plain text is set explicitly because QLabel otherwise guesses the format, and content that
    // looks like markup would be rendered instead of shown.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

// A block of lines, `lineHeight` times the font size apart (Qt's proportional line height
// already holds the font's leading, hence the smaller factor).
QLabel* block(const QStringList& lines, int px, const QString& color, double lineHeight, QWidget* parent)
{
    // The label below is rich text, needed for the line height, so each line is escaped first:
    // "a<b" becomes "a&lt;b" and appears as typed. The <br/> separators are added after escaping
    // and keep working.
    QStringList escaped;
    for (const QString& line : lines)
        escaped << line.toHtmlEscaped();
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // A lineHeight of 1.5 gives 1.5 * 80 = 120, written as 120%. The joined text is filled in
    // last, so a "%1" inside it is not taken for a placeholder.
    label->setText(QStringLiteral("<div style=\"line-height:%1%;\">%2</div>")
                       .arg(qRound(lineHeight * 80))
                       .arg(escaped.join(QStringLiteral("<br/>"))));
    label->setStyleSheet(QStringLiteral("font-size: %1px; color: %2;").arg(px).arg(color));
    return label;
}

QLabel* sectionTitle(const QString& title, QWidget* parent)
{
    return text(title, QStringLiteral("font-size: 13px; font-weight: bold; color: %1;").arg(kDark), parent);
}

// One component: a small green dot level with the first line, the name and its use.
QWidget* pkg(const QString& name, const QString& description, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(8);
    auto* dot = new QFrame(row);
    dot->setFixedSize(3, 3);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(kAccent.name()));
    auto* dotColumn = new QVBoxLayout;
    // The top margin puts the 3 pixel dot at 5 to 8 pixels, about the middle of a 12px first line.
    // The stretch below holds it there when the description wraps to more lines.
    dotColumn->setContentsMargins(0, 5, 0, 0);
    dotColumn->addWidget(dot);
    dotColumn->addStretch(1);
    layout->addLayout(dotColumn);
    auto* label = new QLabel(row);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // All four strings go in through a single arg() call, which replaces the markers in one pass,
    // so a percent sign in a name or description cannot shift the later ones.
    label->setText(QStringLiteral("<div style=\"line-height:116%;\"><span style=\"color:%1; font-weight:600;\">%2</span>"
                                  "&nbsp;&nbsp;<span style=\"color:%3;\">%4</span></div>")
                       .arg(kDark, name.toHtmlEscaped(), kLightGrey, description.toHtmlEscaped()));
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    layout->addWidget(label, 1);
    return row;
}

void drawStone(QPainter& p, QPointF topLeft, const QColor& color, bool border = false)
{
    // Pen and brush are set on each call and left changed on the painter, so a caller that draws
    // something else afterwards must set its own.
    p.setPen(border ? QPen(QColor(0xFFD8D8D2), 1) : Qt::NoPen);
    p.setBrush(color);
    // The half pixel inset centres the 1 pixel outline inside the 20 by 20 box, so the border is
    // not drawn past its edge.
    p.drawEllipse(QRectF(topLeft, QSizeF(20, 20)).adjusted(0.5, 0.5, -0.5, -0.5));
}

QPixmap logoPixmap(qreal dpr)
{
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 1.5 it holds
    // 72 by 72 pixels while the drawing still uses 0 to 48. Setting the ratio before the painter
    // starts is what makes these coordinates fit.
    QPixmap pixmap(QSize(48, 48) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(0, 0, 48, 48), 11, 11);
    // The black stone covers 8 to 28 across and 11 to 31 down, the light one 20 to 40 and 19 to
    // 39. They overlap, so the order of the two calls decides which lies in front.
    drawStone(p, {8, 11}, QColor(0xFF1A1A1A));
    drawStone(p, {20, 19}, QColor(0xFFF7F7F4), true);
    return pixmap;
}

// A sheet with a folded corner and three lines.
QPixmap documentIcon(int size, qreal dpr)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(kGrey), 1.1));
    const qreal s = size;
    QPolygonF sheet;
    // Points are fractions of the size, so the icon scales. At 14 the top edge ends at x 8.68 and
    // slants to (11.48, 3.92), which makes the cut corner; with no brush set, only the outline is
    // drawn.
    sheet << QPointF(s * 0.2, s * 0.06) << QPointF(s * 0.62, s * 0.06) << QPointF(s * 0.82, s * 0.28)
          << QPointF(s * 0.82, s * 0.94) << QPointF(s * 0.2, s * 0.94);
    p.drawPolygon(sheet);
    for (qreal y : {0.45, 0.6, 0.75})
        p.drawLine(QPointF(s * 0.34, s * y), QPointF(s * 0.68, s * y));
    return pixmap;
}

// The licence text, tall enough to read when the window allows.
class LicenseText : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    // This is a preference only: the minimum height of 120 set by the licence page lets the layout
    // shrink the text in a low window.
    QSize sizeHint() const override { return {480, 440}; }
};

QLabel* logo(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("aboutLogo"));
    label->setFixedSize(48, 48);
    label->setPixmap(logoPixmap(parent->devicePixelRatioF()));
    return label;
}

QPushButton* textButton(const QString& label, const char* name, QWidget* parent)
{
    QPushButton* button = makeLinkButton(label, parent);
    button->setObjectName(QString::fromLatin1(name));
    // The rule is appended to the button's own style sheet, not put in its place, so the link look
    // remains and these values win where both set the same property.
    button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton { font-size: 14px; font-weight: 600; padding: 6px 12px; }"));
    return button;
}

// The card's corners of this dialog.
void roundCard(AppDialog* dialog, int radius)
{
    // The selector names the card frame, so the white background and the rounding do not spread to
    // the widgets inside it.
    dialog->card()->setStyleSheet(QStringLiteral("QFrame#dialogCard { background: white; border-radius: %1px; }").arg(radius));
}

// Logo, name and version: the head of both dialogs.
QWidget* titleRow(QWidget* parent, QLabel** versionOut = nullptr)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(logo(row), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* name = text(QStringLiteral("青岚围棋 · Kavarin"),
                        QStringLiteral("font-size: 18px; font-weight: 600; color: %1;").arg(kDark), row);
    name->setObjectName(QStringLiteral("aboutName"));
    // At most two lines.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 8);
    column->addWidget(name);
    QLabel* version = text(aboutVersionText(), QStringLiteral("font-size: 12.5px; color: %1;").arg(kGrey), row);
    version->setObjectName(QStringLiteral("aboutVersion"));
    column->addWidget(version);
    column->addStretch(1);
    layout->addLayout(column, 1);
    if (versionOut)
        *versionOut = version;
    return row;
}

// Reads the index from the Qt resources, one component per line as name, tab, notice file, and
// loads each notice in index order. A missing index gives an empty list. Nothing is cached, so
// each call reads the resources again.
std::vector<LicenseEntry> readComponentLicenses()
{
    std::vector<LicenseEntry> entries;
    QFile index(QStringLiteral(":/licenses/index.txt"));
    if (!index.open(QIODevice::ReadOnly))
        return entries;
    for (const QString& line : QString::fromUtf8(index.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // A line without exactly one tab is skipped. Lines must end in a bare newline, because a
        // carriage return would become part of the file name.
        if (fields.size() != 2)
            continue;
        QFile notice(QStringLiteral(":/licenses/") + fields[1]);
        // A notice that cannot be opened drops only its own entry; the remaining components are
        // still listed.
        if (notice.open(QIODevice::ReadOnly))
            entries.push_back({fields[0], QString::fromUtf8(notice.readAll()).trimmed()});
    }
    return entries;
}

}  // namespace

QString aboutVersionText()
{
    return QStringLiteral("v%1（build %2）").arg(appVersionName()).arg(appBuildNumber);
}

std::vector<LicenseEntry> componentLicenses()
{
    return readComponentLicenses();
}

// Starts the dialog and returns without waiting for it to be closed; no pointer to it is kept
// here.
void showAboutKavarin(QWidget* context)
{
    fireAndForget(runDialog(new AboutDialog(context)), QStringLiteral("showAboutKavarin "));
}

// Stacks three parts in the card: the title row, a scrolling body and the buttons. Only the body
// is added with a stretch, so it takes up changes in height while the title and buttons keep
// theirs.
AboutDialog::AboutDialog(QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setCardMaxWidth(400);
    roundCard(this, 14);
    QVBoxLayout* card = cardLayout();
    // The local variable card is the layout and hides the member function of that name, hence
    // this->card() wherever the frame is needed as a parent.
    card->addWidget(titleRow(this->card()));
    card->addSpacing(16);

    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 8, 0);
    rows->setSpacing(0);
    rows->addWidget(block({kRightsLine, QStringLiteral("青岚围棋（Kavarin）· 围棋对弈与 AI 学习软件")}, 12, kGrey, 1.5, body));
    rows->addSpacing(16);
    QLabel* intro = block({QStringLiteral("在家就能随时对弈、复盘、问“这一步为什么”。对弈在本机离线完成，AI 讲解走云端。")}, 13, kDark, 1.5, body);
    intro->setObjectName(QStringLiteral("aboutIntro"));
    rows->addWidget(intro);
    rows->addSpacing(16);
    rows->addWidget(sectionTitle(QStringLiteral("著作权与官网"), body));
    rows->addSpacing(6);
    QLabel* site = block({kOwnership, QStringLiteral("官网：%1（%2）").arg(AppConfig::siteUrl(), kRegistration)}, 12, kGrey, 1.5, body);
    site->setObjectName(QStringLiteral("aboutSite"));
    // Lets the user select and copy the site address, which a plain label does not allow.
    site->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(site);
    rows->addSpacing(18);
    rows->addWidget(sectionTitle(QStringLiteral("联系我们"), body));
    rows->addSpacing(6);
    rows->addWidget(new SupportContactLine(150, body));
    rows->addSpacing(18);
    rows->addWidget(sectionTitle(QStringLiteral("开源组件"), body));
    rows->addSpacing(8);
    rows->addWidget(pkg(QStringLiteral("KataGo"), QStringLiteral("围棋 AI 引擎与神经网络模型"), body));
    rows->addWidget(pkg(QStringLiteral("Qt"), QStringLiteral("跨平台界面框架"), body));
    rows->addSpacing(6);
    QLabel* more = text(QStringLiteral("以及若干开源软件包。"), QStringLiteral("font-size: 12px; color: %1;").arg(kLightGrey), body);
    // Indents the line to sit under the component names, which start after the 3 pixel dot and 8
    // pixels of spacing.
    more->setContentsMargins(13, 0, 0, 0);
    rows->addWidget(more);
    rows->addSpacing(12);
    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(6);
    auto* doc = new QLabel(body);
    doc->setPixmap(documentIcon(14, devicePixelRatioF()));
    hintRow->addWidget(doc);
    hintRow->addWidget(text(QStringLiteral("完整清单与许可证请点下方「查看许可」"),
                            QStringLiteral("font-size: 12px; color: %1;").arg(kLightGrey), body),
                       1);
    rows->addLayout(hintRow);
    card->addWidget(new ScrollBody(body, this->card()), 1);

    card->addSpacing(12);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    actions->addStretch(1);
    QPushButton* licences = textButton(QStringLiteral("查看许可"), "aboutLicenses", this->card());
    // The licence page takes this dialog as its host, and the handler does not close this one, so
    // the user comes back to it afterwards.
    connect(licences, &QPushButton::clicked, this,
            [this] { fireAndForget(runDialog(new LicensePage(this)), QStringLiteral("LicensePage ")); });
    actions->addWidget(licences);
    QPushButton* close = textButton(QStringLiteral("关闭"), "aboutClose", this->card());
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    setPrimaryButton(close);
    actions->addWidget(close);
    card->addLayout(actions);
}

// Collects the entries first, then builds the head, the legal line and the list beside the text.
// The list is filled from entries_, and selecting a row looks the text up there again.
LicensePage::LicensePage(QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("licensePage"));
    setCardMaxWidth(760);
    roundCard(this, 14);
    // Gathered now: the collectors run only when a page asks for the entries.
    entries_ = LicenseRegistry::licenses();
    // Component notices follow the registry's entries in the list. Moving out of them is fine
    // because componentLicenses() returns a fresh vector that nothing else uses.
    for (LicenseEntry& entry : componentLicenses())
        entries_.push_back(std::move(entry));

    QVBoxLayout* card = cardLayout();
    auto* head = new QHBoxLayout;
    head->addWidget(titleRow(this->card()), 1);
    auto* close = new QPushButton(glyphIcon(Glyph::close, QColor(0x5F, 0x64, 0x5F)), QString(), this->card());
    close->setIconSize(QSize(18, 18));
    close->setObjectName(QStringLiteral("licenseClose"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setFlat(true);
    close->setFixedSize(32, 32);
    close->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 16px; color: #5F645F; font-size: 15px; }"
                                        "QPushButton:hover { background: #F1F0EC; }"));
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    setPrimaryButton(close);
    setCloseMark(close);
    head->addWidget(close, 0, Qt::AlignTop);
    card->addLayout(head);
    card->addSpacing(6);
    QLabel* legal = text(kLegalLine, QStringLiteral("font-size: 12px; color: %1;").arg(kGrey), this->card());
    legal->setObjectName(QStringLiteral("licenseLegal"));
    card->addWidget(legal);
    card->addSpacing(12);

    auto* split = new QHBoxLayout;
    split->setSpacing(12);
    list_ = new QListWidget(this->card());
    list_->setObjectName(QStringLiteral("licenseList"));
    list_->setFixedWidth(190);
    list_->setStyleSheet(QStringLiteral("QListWidget { border: none; background: #F6F5F1; border-radius: 10px; font-size: 13px;"
                                        " padding: 4px; color: %1; }"
                                        "QListWidget::item { padding: 6px 8px; border-radius: 6px; }"
                                        "QListWidget::item:selected { background: %2; color: white; }")
                             .arg(kDark, kAccent.name()));
    // Adds one row per entry in the same order, even if a name occurs twice. Sorting or filtering
    // the list, or changing entries_ later, would make a row show another package's text.
    for (const LicenseEntry& entry : entries_)
        list_->addItem(entry.packageName);
    split->addWidget(list_);
    text_ = new LicenseText(this->card());
    text_->setObjectName(QStringLiteral("licenseText"));
    text_->setMinimumHeight(120);
    text_->setStyleSheet(QStringLiteral("QTextBrowser { border: 1px solid #ECEBE6; border-radius: 10px; padding: 6px;"
                                        " font-size: 12px; color: %1; }")
                             .arg(kDark));
    split->addWidget(text_, 1);
    card->addLayout(split, 1);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Qt reports row -1 when no item is current, so the index is checked before use. Plain
        // text keeps angle brackets in a licence, such as those around a mail address, visible.
        if (row >= 0 && row < static_cast<int>(entries_.size()))
            text_->setPlainText(entries_[static_cast<size_t>(row)].text);
    });
    // Must come after the connect above: this selection emits the signal that fills the text for
    // the first time. With no entries, both panes stay empty.
    if (!entries_.empty())
        list_->setCurrentRow(0);
}

KAVARIN_DIALOG(AboutDialog, {})
KAVARIN_DIALOG(LicensePage, {})

}  // namespace kavarin

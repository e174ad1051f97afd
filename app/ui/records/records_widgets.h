#pragma once
// Small pieces the records and feedback dialogs share: their line icons and the header row
// with an icon, a title, a grey hint and the close button.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace kavarin {

class DialogTitleRow;

enum class RecordsIcon { history, share, link, remove, trend, feedback, image, support };

// The icon drawn on a 24 × 24 grid in the given colour.
QPixmap recordsIcon(RecordsIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// The dialogs' title row with a records icon in front and, when given, a grey hint after
// the title (object name "dialogHint").
DialogTitleRow* makeRecordsHeader(RecordsIcon icon, const QString& title, const QString& hint = QString(),
                                  QWidget* parent = nullptr);

// Pages of which one shows at a time; unlike a QStackedWidget it takes the height of the
// page shown, so that the card around it grows and shrinks with its content.
class PageStack : public QWidget {
public:
    explicit PageStack(QWidget* parent = nullptr);
    void addWidget(QWidget* page);
    void setCurrentIndex(int index);
    int currentIndex() const { return current_; }

private:
    std::vector<QWidget*> pages_;
    int current_ = -1;
};

// The pages of a body besides its content, added to `body` in this order: a spinner while
// loading (at least loadingHeight high), the error text (red, centred) with "重试" that
// calls retry, and emptyText for a body with nothing to show (padded by emptyPadding above
// and below). Object names: prefix + "Error", "Retry" and "Empty".
struct StatePages {
    QLabel* error = nullptr;
    QLabel* empty = nullptr;
};
StatePages addStatePages(PageStack* body, const QString& prefix, int loadingHeight, const QString& emptyText, int emptyPadding,
                         std::function<void()> retry);

// A thin horizontal divider.
QWidget* makeDivider(QWidget* parent = nullptr);

}  // namespace kavarin

#pragma once
// The status banner under the header: in one coloured line, what matters most now (set-up,
// free play, an engine error, the engine's restart or start, the AI thinking, a notice, or
// the strength and colours), the site's address at the right of an idle line when it fits,
// and the close mark, left bar and tap of a notice. The row is chosen by a pure function;
// the widget only draws it: at most two lines, cut with "…", except an engine error, which
// shows whole and can be selected and copied.

#include "backend/notice_service.h"
#include "ui/widgets/engine_error_text.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QPropertyAnimation;
class QToolButton;

namespace kavarin {

class SelectableText;

class GameController;

// Everything the banner's row depends on.
struct BannerInputs {
    bool studyMode = false;
    bool reviewing = false;
    bool setupActive = false;
    bool hasSetup = false;
    bool freePlay = false;
    std::optional<QString> errorText;
    bool engineRestarting = false;
    bool engineStartingShown = false;
    bool engineSlowShown = false;
    bool aiThinking = false;
    QString rankLabel;
    bool humanBlack = true;
    int blackCaptures = 0;
    int whiteCaptures = 0;
    std::optional<Notice> notice;

    static BannerInputs of(const GameController& c, const std::optional<Notice>& notice);
};

enum class BannerIcon { none, tap, school, people, error, restart, hourglass, robot, megaphone };

struct BannerState {
    int row = 0;  // 0: hidden
    QString text;
    QColor background;
    BannerIcon icon = BannerIcon::none;
    bool idle = false;  // the site's address may show
    bool whole = false;  // an engine error in it: shown whole, and selectable
    friend bool operator==(const BannerState&, const BannerState&) = default;
};

BannerState bannerState(const BannerInputs& in);

// "业余3段 · 你执黑 · 先手", with " · 黑提 b · 白提 w" once anything was captured.
QString idleBannerLine(const QString& rankLabel, bool humanBlack, int blackCaptures, int whiteCaptures);

// The widest idle line without captures (the widest rank label at 12.5 px, then
// " · 你执白 · AI 先手"); computed once per run.
const QString& worstBannerText();

// The product's site, shown at the right of an idle banner.
QString siteAddress();

class StatusBanner : public QWidget {
    Q_OBJECT
public:
    explicit StatusBanner(QWidget* parent = nullptr);

    // Shows this state; `notice` is the banner's notice (any row). The entry animation runs
    // only when the notice's id differs from the one shown before.
    void showState(const BannerState& state, const std::optional<Notice>& notice);
    // Side paddings: 20, or 8 when the window is narrower than 700.
    void setNarrowWindow(bool narrow);

    const BannerState& state() const { return state_; }
    bool addressShown() const;
    QToolButton* closeMark() const { return close_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // A tap outside the notice controls (the page closes the portrait drawer on it).
    void tapped();
    // The close mark of a notice.
    void closeRequested(Notice notice);
    // A tap on a banner that carries a notice.
    void noticeTapped(Notice notice);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The text's two lines at this width, the second ending in "…" when cut.
    QStringList textLines(double width) const;
    double textWidth() const;
    bool addressFits() const;
    int horizontalPadding() const { return narrowWindow_ ? 8 : 20; }
    void placeCloseMark();
    // An error's text is shown whole in a selectable text; other rows are painted.
    bool textSelectable() const;
    void placeText();
    void makeErrorText();

    BannerState state_;
    std::optional<Notice> notice_;
    std::optional<qint64> animatedId_;
    bool narrowWindow_ = false;
    QToolButton* close_;
    // Made by the first error shown: every use of it is for a selectable text.
    SelectableText* errorText_ = nullptr;
    // The entry animation: 0 … 1 over 260 ms; 1 when none runs.
    double entry_ = 1;
    QPointer<QPropertyAnimation> animation_;
};

}  // namespace kavarin

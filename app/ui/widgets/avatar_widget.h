#pragma once
// An avatar drawn at a given size: an uploaded or web image clipped to a circle (or a
// rounded box), any other text centred in a filled circle, and the caller's fallback view
// for no avatar and for an image that has not arrived or cannot be loaded.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace kavarin {

// The font with the colour emoji fonts before its own families. Qt takes the first family
// that has a character, and a text font's plain outline of a cat or a monkey would win
// over the colour one.
QFont withColorEmoji(QFont font);

class AvatarWidget : public QWidget {
    Q_OBJECT
public:
    // The widget takes the fallback (may be null: then nothing shows in its place).
    AvatarWidget(std::optional<QString> avatar, QWidget* fallback, qreal size, QWidget* parent = nullptr,
                 QColor background = QColor(0xFFF1F0EC), std::optional<qreal> borderRadius = std::nullopt);

    void setAvatar(std::optional<QString> avatar);
    const std::optional<QString>& avatar() const { return avatar_; }
    // Whether the fallback view shows now (no avatar, an image loading or failed).
    bool showsFallback() const;
    // What is drawn: "fallback", "text" or "image".
    QString shownForm() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onImage(const QString& url);
    void refresh();

    std::optional<QString> avatar_;
    QPointer<QWidget> fallback_;
    qreal size_;
    QColor background_;
    std::optional<qreal> borderRadius_;
    QString url_;
    QImage image_;
};

// The widget form named by the shared avatar rules.
inline AvatarWidget* avatarWidget(std::optional<QString> avatar, QWidget* fallback, qreal size,
                                  QColor background = QColor(0xFFF1F0EC),
                                  std::optional<qreal> borderRadius = std::nullopt, QWidget* parent = nullptr)
{
    return new AvatarWidget(std::move(avatar), fallback, size, parent, background, borderRadius);
}

}  // namespace kavarin

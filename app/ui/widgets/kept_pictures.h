#pragma once
// Pictures painted again and again at one of a few sizes (a board's wood and lines, a card's
// shadowed ground), whose antialiased drawing costs far more than copying its picture. A
// size painted once (the first frame, each step of a window being resized) is drawn straight
// onto the device and kept nowhere; from its second paint on its picture is kept and drawn,
// a few rows at a time.

#include "ui/widgets/ui_kit.h"

#include <QImage>
#include <QPainter>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <functional>

namespace kavarin {

template <typename Key>
class KeptPictures {
public:
    explicit KeptPictures(std::size_t capacity) : capacity_(capacity) {}

    // Draws at (0, 0) what `paint` draws in an area of `size` (logical pixels) at `dpr`.
    void draw(QPainter& p, const Key& key, QSizeF size, double dpr, const std::function<void(QPainter&)>& paint)
    {
        const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
        if (it == entries_.end()) {
            if (entries_.size() >= capacity_)
                entries_.pop_front();
            entries_.push_back({key, QImage()});
            p.save();
            paint(p);
            p.restore();
            return;
        }
        if (it->image.isNull()) {
            QImage image(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            image.setDevicePixelRatio(dpr);
            QPainter painter(&image);
            paint(painter);
            painter.end();
            it->image = std::move(image);
        }
        drawImageInBands(p, QPointF(0, 0), it->image);
    }

private:
    struct Entry {
        Key key;
        QImage image;  // null while painted once only
    };
    std::deque<Entry> entries_;
    std::size_t capacity_;
};

}  // namespace kavarin

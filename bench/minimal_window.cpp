// The baseline of the first-frame benchmark: the least a Qt Widgets program does to show
// one line of Chinese text. It prints "minimal: first frame" after its first paint (as the
// kavarin program marks its own), then closes; with "--stay" it stays open.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class LineWindow : public QWidget {
public:
    explicit LineWindow(bool stay) : stay_(stay) { resize(1000, 700); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xF4, 0xEF, 0xE6));
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("青岚围棋：下一手棋"));
        if (painted_)
            return;
        painted_ = true;
        QTimer::singleShot(0, this, [this] {
            std::puts("minimal: first frame");
            std::fflush(stdout);
            if (!stay_)
                close();
        });
    }

private:
    bool stay_;
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    LineWindow window(app.arguments().contains(QStringLiteral("--stay")));
    window.show();
    return QApplication::exec();
}

#pragma once
// The small row of reading controls under a text that can be read aloud (a coach answer,
// a tool card's explanation, the review's explanation of a move): read it again, stop
// reading, and while the text counts as being read a pulsing indicator in place of the
// replay button. The row owns nothing: its creator says whether the text is being read,
// lends it a pulse and supplies the two actions, and calls setSpeaking() whenever that may
// have changed.
//
//     auto* controls = new SpeakControls(parent);
//     controls->setPulse(pulse);                       // 0..1, owned and run by the creator
//     controls->setOnReplay([&tts, text] { fireAndForget(tts.speak(text), "朗读"); });
//     controls->setOnStop([&tts] { fireAndForget(tts.stop(), "停止朗读"); });
//     connect(&tts.speaking(), &Observable::changed, controls,
//             [controls, &tts] { controls->setSpeaking(tts.speaking().value()); });

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QVariantAnimation;

namespace kavarin {

class SpeakingIndicator;

class SpeakControls : public QWidget {
    Q_OBJECT
public:
    explicit SpeakControls(QWidget* parent = nullptr);

    // The text counts as being read now: the indicator instead of the replay button, and
    // the stop button enabled.
    void setSpeaking(bool speaking);
    bool speaking() const { return speaking_; }
    // The creator's repeating animation (values 0..1); the indicator's opacity follows it
    // and stays where it was when the animation stops. Null: the indicator stands fully
    // opaque.
    void setPulse(QVariantAnimation* pulse);
    // Reads the text again; an empty function: the replay button is disabled.
    void setOnReplay(std::function<void()> onReplay);
    // Stops the reading.
    void setOnStop(std::function<void()> onStop);

    // ---- Parts, for tests ----
    QAbstractButton* replayButton() const { return replay_; }
    QAbstractButton* stopButton() const { return stop_; }
    QWidget* indicator() const;
    // The indicator's opacity now, 0.35..1.
    double indicatorOpacity() const;

    // The opacity of the indicator at a pulse value (0..1, eased in and out).
    static double opacityAt(double pulse);
    // A creator's pulse: 0 to 1 in 900 ms and back, repeating; not started.
    static QVariantAnimation* makePulse(QObject* owner);

private:
    void refresh();
    void followPulse();

    bool speaking_ = false;
    std::function<void()> onReplay_;
    std::function<void()> onStop_;
    QPointer<QVariantAnimation> pulse_;
    QMetaObject::Connection pulseLink_;
    QAbstractButton* replay_ = nullptr;
    QAbstractButton* stop_ = nullptr;
    SpeakingIndicator* indicator_ = nullptr;
};

}  // namespace kavarin

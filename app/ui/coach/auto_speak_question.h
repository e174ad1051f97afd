#pragma once
// The one gate of every automatic reading (a coach answer, a tool's explanation, the
// review's explanation of a move). On a fresh installation the first such reading asks
// once whether explanations should be read aloud; any other installation takes the
// current setting without asking. The answer is kept in the speech service's preferences
// ("tts_auto"), and the installation's first-run marker goes with it.
//
// Callers that arrive while the question is open share its dialog and its answer.

#include "ui/widgets/app_dialog.h"

#include <QCoroTask>

class QWidget;

namespace kavarin {

class TtsService;

// The question itself: "开启朗读" accepts, "不用了" rejects; a tap outside does not close it.
class AskAutoSpeakDialog : public AppDialog {
    Q_OBJECT
public:
    explicit AskAutoSpeakDialog(QWidget* host);
};

// Settles the choice when it is due: asks on a fresh installation while `context` still
// exists (otherwise the question waits for a later reading), stores the current setting
// silently elsewhere. Completes once the choice is settled or left for later.
QCoro::Task<void> maybeAskAutoSpeak(QWidget* context, TtsService& tts);

// maybeAskAutoSpeak, then whether the automatic reading may happen now: `context` still
// exists and reading aloud is on.
QCoro::Task<bool> confirmBeforeAutoSpeak(QWidget* context, TtsService& tts);

}  // namespace kavarin

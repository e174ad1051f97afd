#pragma once
// The local voice on Linux: espeak-ng's Mandarin voice, one synthesiser process per
// utterance, so speaking never holds the UI thread. The text goes in on standard input as
// plain text: nothing in it can become an option or markup.

#include "sound_channel.h"

#include <QString>

#include <memory>

namespace kavarin::host {

// espeak-ng's words per minute for a rate of -10..10 (175, its own default, at 0).
int espeakWordsPerMinute(int rate);

// A voice that runs `program` (espeak-ng, or a stand-in that takes its arguments).
std::unique_ptr<LocalVoice> makeEspeakVoice(const QString& program);

}  // namespace kavarin::host

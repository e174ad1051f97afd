#pragma once
// An engine error as the screens show it. The whole text (where the program looked, where
// KataGo and its networks are downloaded) stands once, in the banner, which spans the window
// and has room for it; the opponent card, the coach's line and the toasts show the short
// form, which points to the banner (in free play, where the banner's line is not red, it
// also says that playing needs no engine and what does).

#include <QString>

namespace kavarin {

// Whom the short form of a missing engine speaks to: a game against the AI, or free play.
enum class EngineHint { banner, freePlay };

// What needs the engine when playing does not (free play).
inline const QString kEngineToolsNeedIt = QStringLiteral("形势判断、AI 支招和复盘分析要用");

// The short text: the first "GoEngineException: " removed, the known causes told in plain
// words, a missing program or missing networks named with the hint, anything else cut to 80
// characters + "…" (never inside a surrogate pair). A lead such as "形势判断失败：" in front
// of the engine's text stays.
QString shortError(const QString& error, EngineHint hint = EngineHint::banner);
// The banner's text: a missing program or missing networks whole (the folders searched or
// the paths the networks go to) with the download addresses; anything else as shortError.
QString bannerError(const QString& error);
// Where KataGo, its normal network and its human-style network are downloaded, in one line.
QString engineDownloadGuide();
// The error says the program or its networks are missing (not where they are broken).
bool engineMissing(const QString& error);

}  // namespace kavarin

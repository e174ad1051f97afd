#pragma once
// What the coach says to the language model: the three system prompts and the user texts of
// the one-shot explainers. Pure text builders; the form of address comes in as `listener`
// (LlmService::listenerName() at the moment of the request).
//
// Numbers follow fact_format: win rates as whole percentages, leads as absolute values with
// one decimal and the leading side named (black for a lead of 0 or more).

#include <QString>

#include <optional>
#include <vector>

namespace kavarin {

// One suggested move as the introduction of all suggestions names it.
struct IntroSuggestion {
    QString coord;                // "D4"
    double moverWinratePct = 0;  // the side to move's win rate after it, 0..100
    int rank = 1;                 // counted from 1
};

namespace coach {

// The chat prompt when no engine brief was made.
QString chatSystem(const QString& listener);
// The chat prompt with an engine brief: it explains every 【…】 heading of the facts.
QString chatSystemWithBrief(const QString& listener);
// The one-shot prompt of every explainer.
QString system(const QString& listener);

// text + "\n\n【引擎事实】\n" + the trimmed facts, when the facts are given and not blank;
// otherwise the text alone.
QString withFacts(const QString& text, const std::optional<QString>& facts);

// The user texts of the explainers, each with its facts block (withFacts) attached.
//
// One move of a reviewed game; humanPlayed none when no side is the player's. Win rates
// and their change in percent.
QString commentMoveText(const QString& listener, std::optional<bool> humanPlayed, const QString& coord,
                        const std::optional<QString>& facts, bool moverIsBlack, int moveNumber, double blackLead,
                        double blackWinratePct, double moverWinrateChangePct);
QString explainEvalText(const std::optional<QString>& facts, double blackLead, double blackWinratePct);
QString explainSuggestionText(const QString& coord, const std::optional<QString>& facts, bool blackToPlay, int ordinal,
                              double blackLead, double moverWinratePct);
QString explainSuggestionsIntroText(const QString& listener, const QString& joinedFacts, bool blackToPlay,
                                    const std::vector<IntroSuggestion>& suggestions);

}  // namespace coach
}  // namespace kavarin

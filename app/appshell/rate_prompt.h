#pragma once
// The hook after the first review explanation, where a store would ask for a rating; this
// program is not sold through one, so it never asks.

namespace kavarin {

class RatePrompt {
public:
    // Whether a rating was asked for: never.
    static bool afterFirstReviewExplain() { return false; }
};

}  // namespace kavarin

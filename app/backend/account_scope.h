#pragma once
// Everything that keeps one account's data in memory (what a dialog was left with, read
// lists, the profile, pictures) holds it in the account scope: each holder gives a way to
// forget it, and every change of account (a sign-out, a sign-in over another login) makes
// every holder forget, so that nothing of one account reaches the next. The account
// service starts the clearing; holders register once, on first use of what they keep.
//
// UI thread only.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class QObject;

namespace kavarin {

class AccountScope {
public:
    struct Holder {
        QString name;                  // what it keeps, for the log and the tests
        std::function<void()> clear;   // forgets every piece of the account's data
        std::function<bool()> isEmpty; // holds none of it now
    };

    // Registers a holder; with an owner, it leaves the scope when the owner goes.
    static void hold(Holder holder, QObject* owner = nullptr);
    // Makes every holder forget (the account service, on every change of account).
    static void clearAll();
    // The holders now registered, oldest first.
    static std::vector<Holder> holders();
    // How many changes of account there have been in this run: what was kept under one
    // count (a draft typed into a dialog open across a sign-out) is not the next account's.
    static quint64 changes();
};

}  // namespace kavarin

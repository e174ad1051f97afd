/*
 * Keeps a process-wide list of callbacks that forget an account's data, and a count of how often
 * they were set off. Registering, listing and clearing each begin by dropping the entries whose
 * owner has been destroyed, so an owner has nothing to unregister.
 */
#include "backend/account_scope.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <optional>

namespace kavarin {

namespace {

struct Entry {
    AccountScope::Holder holder;
    // Set for a holder that leaves with its owner.
    std::optional<QPointer<QObject>> owner;

    // An entry without an owner stays for the whole run; with one, the QPointer turns null when
    // the owner is destroyed.
    bool gone() const { return owner && !*owner; }
};

std::vector<Entry>& entries()
{
    static std::vector<Entry> all;
    return all;
}

quint64& changeCount()
{
    static quint64 count = 0;
    return count;
}

void dropGone()
{
    auto& all = entries();
    all.erase(std::remove_if(all.begin(), all.end(), [](const Entry& e) { return e.gone(); }), all.end());
}

}  // namespace

void AccountScope::hold(Holder holder, QObject* owner)
{
    dropGone();
    Entry entry{std::move(holder), std::nullopt};
    if (owner)
        entry.owner = QPointer<QObject>(owner);
    entries().push_back(std::move(entry));
}

void AccountScope::clearAll()
{
    // Raised before the holders run, so a holder that asks for changes() while clearing already
    // gets the new number.
    ++changeCount();
    dropGone();
    // A copy: a holder's clearing may register another.
    const std::vector<Entry> now = entries();
    for (const Entry& entry : now) {
        // Checked again for each entry, since the clearing of an earlier holder may destroy the
        // owner of a later one.
        if (!entry.gone() && entry.holder.clear)
            entry.holder.clear();
    }
}

std::vector<AccountScope::Holder> AccountScope::holders()
{
    dropGone();
    std::vector<Holder> out;
    for (const Entry& entry : entries())
        out.push_back(entry.holder);
    return out;
}

quint64 AccountScope::changes()
{
    return changeCount();
}

}  // namespace kavarin

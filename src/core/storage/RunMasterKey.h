#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <qcorotask.h>

#include "core/AsyncMutex.h"
#include "core/Result.h"

namespace velkor {

// The master key of a machine whose secure store does not answer: there is nowhere safe to keep
// one, so the user types it and it is held in memory for this run only. One per run, shared by
// every SettingsStore of the run. The questions are the app's (dialogs), never two at a time: the
// key for new secrets is asked for by each save that needs one until a key is held (a save whose
// question was cancelled is refused, that save only); the key of the stored secrets is asked for
// once at the start, and again whenever the user asks to unlock them.
class RunMasterKey final
{
public:
    // Asks for a key to seal new secrets under; none when the user declines.
    using AskNewKey = std::function<QCoro::Task<std::optional<QString>>(Error cause)>;
    // Whether a typed key opens the stored secrets.
    using Opens = std::function<QCoro::Task<bool>(QString key)>;
    // Asks for the key that opens the stored secrets, checking each typed key with opens; none
    // when the user skips.
    using AskOpeningKey = std::function<QCoro::Task<std::optional<QString>>(Opens opens)>;
    // Says once that the secure store does not answer.
    using Notice = std::function<void(const Error& cause)>;
    // Hears of the key once one is held.
    using Held = std::function<void(const QString& key)>;

    RunMasterKey() = default;
    RunMasterKey(const RunMasterKey&) = delete;
    RunMasterKey& operator=(const RunMasterKey&) = delete;

    void setAskNewKey(AskNewKey ask) { m_askNewKey = std::move(ask); }
    void setAskOpeningKey(AskOpeningKey ask) { m_askOpeningKey = std::move(ask); }
    void setNotice(Notice notice) { m_notice = std::move(notice); }
    void setHeld(Held held) { m_held = std::move(held); }

    // The key typed this run, trimmed.
    const std::optional<QString>& key() const { return m_key; }
    // The secure store did not answer this run (told once).
    bool noticed() const { return m_noticed; }
    // Someone can be asked for a key to seal new secrets under.
    bool asksForNewKeys() const { return bool(m_askNewKey); }

    // The first call this run passes cause to the notice; later ones do nothing.
    void noticeMissingSecureStore(const Error& cause);
    // The key to seal under: the key held, else the answer to the question for a new key. None
    // when the user cancels it (that save is refused; the next one asks again), or when no one can
    // be asked.
    QCoro::Task<std::optional<QString>> keyForSealing(Error cause);
    // Asks once per run for the key that opens the stored secrets, unless one is held; a key
    // given is held from then on.
    QCoro::Task<std::optional<QString>> askForOpeningKey(Opens opens);
    // The user's own "Unlock": asks for the key that opens the stored secrets whether or not it was
    // asked before (with nothing stored sealed, for a key to seal new ones under). None when a key
    // is held already or the user skips.
    QCoro::Task<std::optional<QString>> unlock(Opens opens, bool anythingSealed);

private:
    void hold(const QString& key);
    std::optional<QString> heldCopy() const;

    std::optional<QString> m_key;
    bool m_noticed = false;
    bool m_askedOpening = false;
    AskNewKey m_askNewKey;
    AskOpeningKey m_askOpeningKey;
    Notice m_notice;
    Held m_held;
    // One question at a time: a save that needs a key while another question is open waits for its answer.
    AsyncMutex m_asking;
};

} // namespace velkor

#pragma once

#include <memory>
#include <optional>

#include <QMap>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/storage/SettingKinds.h"

namespace velkor {

class PreferencesStore;
class RunMasterKey;
class SecureStore;

// The settings, the trusted host keys and the master key. Holds nothing but its two platform
// stores and, in the app, the run's typed master key; every call reads or writes the stores
// afresh. A store that cannot be read fails the call: a failed read is never passed off as
// "absent" or "no master key".
class SettingsStore
{
public:
    // With runKey, a secure store that does not answer gives way to the key typed this run.
    SettingsStore(PreferencesStore& preferences, SecureStore& secure,
                  std::shared_ptr<RunMasterKey> runKey = nullptr);

    PreferencesStore& preferences() const { return *m_preferences; }
    SecureStore& secure() const { return *m_secure; }
    const std::shared_ptr<RunMasterKey>& runMasterKey() const { return m_runKey; }

    // loadX() and saveX() of every setting in SettingsTable.def, read and written as its kind says.
#define VELKOR_SETTING(Name, keyName, storedKey, Kind, parameter)                                            \
    QCoro::Task<Result<settingkinds::Kind::Load>> load##Name() const;                                        \
    QCoro::Task<Result<void>> save##Name(settingkinds::Kind::Save value) const;
#include "core/storage/SettingsTable.def"
#undef VELKOR_SETTING

    // Host-key id to fingerprint. Never fails: absent or blank text is an empty map, and so is a
    // value that cannot be read, whose reason comes with it for the log.
    struct KnownHosts
    {
        QMap<QString, QString> hosts;
        std::optional<QString> unreadable;
    };
    QCoro::Task<KnownHosts> loadKnownHosts() const;
    QCoro::Task<Result<void>> saveKnownHosts(QMap<QString, QString> knownHosts) const;

    // The master key, trimmed; none when no key is set. A key still in the old preference is
    // moved into the secure store on the way (failures of the move are ignored). A secure store
    // that does not answer gives the key typed this run, when there is one.
    QCoro::Task<Result<std::optional<QString>>> readMasterKey() const;
    // Stores the trimmed key in the secure store only; a refusal goes to the caller.
    QCoro::Task<Result<void>> writeMasterKey(QString key) const;
    // Every key that may open stored secrets: the master key, the key of a change that did not
    // finish (see MasterKeyChange), then the vault key, and the key typed this run. Empty when
    // no key is stored. A secure store that does not answer leaves the typed key alone.
    QCoro::Task<Result<QStringList>> readDecryptionKeys() const;
    // The random key secrets are sealed under while no master key is set; none until one is made.
    QCoro::Task<Result<std::optional<QString>>> readVaultKey() const;
    // The key new secrets are sealed under: the master key, else the vault key, made and stored on
    // first use. Fails when the secure store cannot keep one: no secret is then written at all.
    QCoro::Task<Result<QString>> readSealingKey() const;
    // The vault key, made and stored when there is none yet.
    QCoro::Task<Result<QString>> makeVaultKey() const;
    // The key typed this run to seal under when the secure store cannot give one; asked for by
    // each save until one is held. Cancelled: noRunKeyGiven(); no one to ask: the refusal itself.
    QCoro::Task<Result<QString>> readRunSealingKey(Error refusal) const;

    // The refusal of a save that has no key to seal with, for the secure store's failure.
    static Error noSecureStore(const Error& cause);
    // The refusal of a save whose question for the run's key the user cancelled.
    static Error noRunKeyGiven();

private:
    PreferencesStore* m_preferences;
    SecureStore* m_secure;
    std::shared_ptr<RunMasterKey> m_runKey;
};

} // namespace velkor

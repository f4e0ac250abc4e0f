#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/storage/HostStore.h"
#include "core/storage/MacroStore.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/SnippetStore.h"
#include "core/storage/SshKeyStore.h"
#include "core/storage/VpnTunnelStore.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/MemorySecureStore.h"
#include "support/TestSupport.h"

namespace velkor::test {

// The real preferences file, with a switch that makes chosen batches fail as a full disk would.
class FaultyPreferences final : public PreferencesStore
{
public:
    using Failure = std::function<bool(const QList<PreferenceChange>&)>;

    explicit FaultyPreferences(PreferencesStore& inner) : m_inner(inner) {}
    void failWhen(Failure failure) { m_fail = std::move(failure); }

    QCoro::Task<Result<std::optional<PreferenceValue>>> read(QString key) override
    {
        return m_inner.read(key);
    }
    QCoro::Task<Result<void>> apply(QList<PreferenceChange> changes) override
    {
        if (m_fail && m_fail(changes))
            return failed();
        return m_inner.apply(std::move(changes));
    }

private:
    static QCoro::Task<Result<void>> failed()
    {
        co_return makeError(ErrorKind::Io, QStringLiteral("No space left on device"));
    }

    PreferencesStore& m_inner;
    Failure m_fail;
};

inline bool touches(const QList<PreferenceChange>& changes, const QString& key)
{
    for (const PreferenceChange& c : changes) {
        if (c.key == key)
            return true;
    }
    return false;
}

// The value of a result, or a failure naming its error and an empty value: a read that fails
// says why instead of ending the test binary.
template<typename T> T valueOf(Result<T> result)
{
    if (!result) {
        ADD_FAILURE() << result.error().message.toStdString();
        return T();
    }
    return std::move(result).value();
}

// A preferences file in a temporary folder, an in-memory secure store and the stores over them.
class StorageFixture : public testing::Test
{
protected:
    StorageFixture() { reopen(); }

    // A new preferences store over the same file, as after a restart.
    void reopen()
    {
        faulty.reset();
        file.reset();
        file = std::make_unique<JsonPreferencesStore>(dir.path());
        faulty = std::make_unique<FaultyPreferences>(*file);
    }

    PreferencesStore& prefs() { return *faulty; }
    SettingsStore settings() { return SettingsStore(prefs(), secure); }
    HostStore hosts() { return HostStore(prefs(), settings()); }
    SshKeyStore sshKeys() { return SshKeyStore(prefs(), settings()); }
    VpnTunnelStore tunnels() { return VpnTunnelStore(prefs(), settings()); }
    SnippetStore snippets() { return SnippetStore(prefs()); }
    MacroStore macros() { return MacroStore(prefs()); }

    void setText(const QString& key, const QString& text)
    {
        ASSERT_TRUE(await(prefs().write(key, text)).ok());
    }
    std::optional<QString> text(const QString& key) { return valueOf(await(prefs().readText(key))); }
    void setMasterKey(const QString& key)
    {
        secure.values().insert(QStringLiteral("velkor.master_key_v1"), key);
    }

    QTemporaryDir dir;
    MemorySecureStore secure;
    std::unique_ptr<JsonPreferencesStore> file;
    std::unique_ptr<FaultyPreferences> faulty;
};

inline VaultHost host(const QString& id, const QString& password)
{
    return VaultHost({.id = id,
                      .title = QStringLiteral("Host ") + id,
                      .host = QStringLiteral("10.0.0.1"),
                      .password = password});
}

inline SshKey sshKey(const QString& id, const QString& pem, const QString& passphrase)
{
    return SshKey({.id = id, .name = id, .privateKeyPem = pem, .passphrase = passphrase});
}

inline VpnTunnel tunnel(const QString& id, const QString& config)
{
    return VpnTunnel({.id = id, .name = id, .configText = config, .createdAtMs = 1});
}

} // namespace velkor::test

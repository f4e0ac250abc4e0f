// Test helper: opens the vault in the preferences folder with the real secure store, as a fresh run
// of the app would, and either prints every secret as the stores load it or changes the master key.
//   vault_tool FOLDER read         prints a JSON object: "masterKeySet" and "secrets" (in list order)
//   vault_tool FOLDER change KEY   runs the master key change and prints its log line
#include <cstdio>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <qcorotask.h>

#include "VaultSecretList.h"
#include "core/storage/MasterKeyChange.h"
#include "core/storage/SettingsStore.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/KeychainSecureStore.h"

namespace velkor {
namespace {

int fail(const Error& error)
{
    std::fprintf(stderr, "%s\n", qPrintable(error.message));
    return 1;
}

QCoro::Task<int> read(PreferencesStore& prefs, SecureStore& secure)
{
    const SettingsStore settings(prefs, secure);
    Result<std::optional<QString>> masterKey = co_await settings.readMasterKey();
    if (!masterKey)
        co_return fail(masterKey.error());
    Result<QStringList> opened = co_await test::vaultSecrets(prefs, settings, true);
    if (!opened)
        co_return fail(opened.error());
    const QJsonObject out{{QStringLiteral("masterKeySet"), masterKey->has_value()},
                          {QStringLiteral("secrets"), QJsonArray::fromStringList(opened.value())}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    co_return 0;
}

QCoro::Task<int> change(PreferencesStore& prefs, SecureStore& secure, QString key)
{
    Result<MasterKeyChangeResult> changed = co_await MasterKeyChange(prefs, secure).run(key);
    if (!changed)
        co_return fail(changed.error());
    std::printf("%s\n", qPrintable(changed->logMessage()));
    co_return 0;
}

QCoro::Task<int> run(QStringList args)
{
    JsonPreferencesStore prefs(args.value(1));
    KeychainSecureStore secure;
    if (args.value(2) == QLatin1String("read") && args.size() == 3)
        co_return co_await read(prefs, secure);
    if (args.value(2) == QLatin1String("change") && args.size() == 4)
        co_return co_await change(prefs, secure, args.value(3));
    std::fprintf(stderr, "usage: vault_tool FOLDER read | vault_tool FOLDER change KEY\n");
    co_return 2;
}

} // namespace
} // namespace velkor

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return QCoro::waitFor(velkor::run(QCoreApplication::arguments()));
}

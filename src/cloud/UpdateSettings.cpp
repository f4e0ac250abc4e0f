#include "cloud/UpdateSettings.h"

#include <QDir>

#include "platform/KnownFolders.h"
#include "platform/PreferencesStore.h"

#ifndef VELKOR_UPDATE_URL
#define VELKOR_UPDATE_URL ""
#endif
#ifndef VELKOR_UPDATE_PUBLIC_KEY
#define VELKOR_UPDATE_PUBLIC_KEY ""
#endif
#ifndef VELKOR_APP_VERSION
#define VELKOR_APP_VERSION "0.0.0"
#endif
#ifndef VELKOR_BUILD_NUMBER
#define VELKOR_BUILD_NUMBER "0"
#endif

namespace velkor {

QString configuredUpdateUrl()
{
    return QString::fromUtf8(VELKOR_UPDATE_URL);
}

QString installedVersion()
{
    return QString::fromUtf8(VELKOR_APP_VERSION).trimmed();
}

qint64 installedBuild()
{
    bool ok = false;
    const qint64 build = QString::fromUtf8(VELKOR_BUILD_NUMBER).trimmed().toLongLong(&ok, 10);
    return ok ? build : 0;
}

QCoro::Task<Result<QString>> loadUpdatePublicKey(PreferencesStore& preferences)
{
    auto read = preferences.readText(QStringLiteral("update_public_key_v1"));
    const Result<std::optional<QString>> stored = co_await std::move(read);
    if (!stored)
        co_return stored.error();
    const QString key = stored->value_or(QString()).trimmed();
    co_return key.isEmpty() ? QString::fromUtf8(VELKOR_UPDATE_PUBLIC_KEY) : key;
}

QString updateDownloadDirectory()
{
    // A folder of the app's own, not the user's Downloads: other programs that may write there
    // (a browser, a sync client) have no business with what is about to run.
    const QString data = KnownFolders::appDataFolder();
    if (data.isEmpty())
        return KnownFolders::tempFolder();
    return QDir(data).filePath(QStringLiteral("updates"));
}

} // namespace velkor

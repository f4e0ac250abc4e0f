#include "files/BrowserErrors.h"

#include <array>
#include <initializer_list>

namespace velkor {

QString friendlyErrorMessage(const QString& errorText, FileActivity activity)
{
    struct Rule
    {
        std::initializer_list<const char*> words;
        const char* message;
    };
    static const std::array<Rule, 7> rules{{
        {{"permission denied", "eacces"}, "Permission denied."},
        {{"authentication", "auth failed"}, "Authentication failed."},
        {{"host key", "knownhost", "known host", "fingerprint"}, "Host key verification failed."},
        {{"timed out", "timeout"}, "Connection timed out."},
        {{"refused"}, "Connection refused."},
        {{"not signed in", "signed in"}, "Sign-in required."},
        {{"426", "transfer aborted"},
         "FTP upload failed: server aborted the transfer (426). This is usually a "
         "data-connection/NAT/firewall/FTPS "
         "data-channel issue, not the upload verification step."},
    }};
    const QString text = errorText.toLower();
    for (const Rule& rule : rules) {
        for (const char* word : rule.words) {
            if (!text.contains(QLatin1String(word)))
                continue;
            // An aborted transfer is told as what was running.
            if (&rule == &rules.back() && activity != FileActivity::Upload) {
                const QString what = activity == FileActivity::Download  ? QStringLiteral("download")
                                     : activity == FileActivity::Listing ? QStringLiteral("listing")
                                                                         : QStringLiteral("transfer");
                return QStringLiteral("FTP %1 failed: server aborted the transfer (426). This is usually a "
                                      "data-connection/NAT/firewall/FTPS data-channel issue.")
                    .arg(what);
            }
            return QString::fromUtf8(rule.message);
        }
    }
    return QStringLiteral("Operation failed. Check Logs for details.");
}

} // namespace velkor

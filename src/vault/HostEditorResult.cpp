#include "vault/HostEditorResult.h"

namespace velkor {

HostEditorResult HostEditorResult::fromHost(const VaultHost& host)
{
    const VaultHost::Fields& f = host.fields();
    return HostEditorResult{
        .title = f.title,
        .subtitle = f.subtitle,
        .groupId = f.groupId,
        .kind = f.kind,
        .os = f.os,
        .host = f.host,
        .port = f.port,
        .username = f.username,
        .password = f.password,
        .sshKeyId = f.sshKeyId,
        .tags = f.tags,
        .sshLegacyCompat = f.sshLegacyCompat,
        .sshPreferredKex = f.sshPreferredKex,
        .sshPreferredCipher = f.sshPreferredCipher,
        .ftpUseExplicitTls = f.ftpUseExplicitTls,
        .ftpImplicitTls = f.ftpImplicitTls,
        .ftpAllowInsecureTls = f.ftpAllowInsecureTls,
        .ftpDataMode = f.ftpDataMode,
        .ftpPassiveNatWorkaround = f.ftpPassiveNatWorkaround,
        .ftpTlsDomain = f.ftpTlsDomain,
        .enableSmartAutocomplete = f.enableSmartAutocomplete,
        .appTunnelMode = f.appTunnelMode,
    };
}

VaultHost HostEditorResult::toHost(const QString& id, qint64 popularity) const
{
    return VaultHost(VaultHost::Fields{
        .id = id,
        .groupId = groupId,
        .title = title,
        .subtitle = subtitle,
        .kind = kind,
        .os = os,
        .host = host,
        .port = port,
        .username = username,
        .password = password,
        .tags = tags,
        .popularity = popularity,
        .sshKeyId = sshKeyId,
        .sshLegacyCompat = sshLegacyCompat,
        .sshPreferredKex = sshPreferredKex,
        .sshPreferredCipher = sshPreferredCipher,
        .ftpUseExplicitTls = ftpUseExplicitTls,
        .ftpImplicitTls = ftpImplicitTls,
        .ftpAllowInsecureTls = ftpAllowInsecureTls,
        .ftpDataMode = ftpDataMode,
        .ftpPassiveNatWorkaround = ftpPassiveNatWorkaround,
        .ftpTlsDomain = ftpTlsDomain,
        .enableSmartAutocomplete = enableSmartAutocomplete,
        .appTunnelMode = appTunnelMode,
    });
}

} // namespace velkor

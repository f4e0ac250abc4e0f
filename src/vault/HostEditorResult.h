#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/model/AppTunnelRoutingMode.h"
#include "core/model/ConnectionKind.h"
#include "core/model/FtpDataMode.h"
#include "core/model/HostOs.h"
#include "core/model/HostTag.h"
#include "core/model/VaultHost.h"

namespace velkor {

// Every editable field of a host: what the host editor starts from and what it answers on Save.
// It carries every field whatever the kind, so an FTP host turned into an SSH host keeps its FTP
// values.
struct HostEditorResult
{
    QString title{};
    QString subtitle{};
    std::optional<QString> groupId{};
    ConnectionKind kind = ConnectionKind::Ssh;
    HostOs os = HostOs::Unknown;
    QString host{};
    qint64 port = 22;
    QString username{};
    QString password{};
    std::optional<QString> sshKeyId{};
    QList<HostTag> tags{};
    bool sshLegacyCompat = false;
    QString sshPreferredKex{};
    QString sshPreferredCipher{};
    bool ftpUseExplicitTls = false;
    bool ftpImplicitTls = false;
    bool ftpAllowInsecureTls = false;
    FtpDataMode ftpDataMode = FtpDataMode::Passive;
    bool ftpPassiveNatWorkaround = false;
    QString ftpTlsDomain{};
    std::optional<bool> enableSmartAutocomplete{};
    std::optional<AppTunnelRoutingMode> appTunnelMode{};

    // The editor's starting values for a stored host.
    static HostEditorResult fromHost(const VaultHost& host);
    // A host with the given id and popularity and every other field from here.
    VaultHost toHost(const QString& id, qint64 popularity) const;
};

} // namespace velkor

#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/Result.h"
#include "core/model/AppTunnelRoutingMode.h"
#include "core/model/ConnectionKind.h"
#include "core/model/FtpDataMode.h"
#include "core/model/HostOs.h"
#include "core/model/HostTag.h"
#include "core/model/Json.h"

namespace velkor {

class JsonFields;

// One saved host. password holds plain text or an encrypted value.
class VaultHost
{
public:
    struct Fields
    {
        QString id{};
        std::optional<QString> groupId{};
        QString title{};
        QString subtitle{};
        ConnectionKind kind = ConnectionKind::Ssh;
        HostOs os = HostOs::Unknown;
        QString host{};
        qint64 port = 22;
        QString username{};
        QString password{};
        QList<HostTag> tags{};
        qint64 popularity = 0;
        std::optional<QString> sshKeyId{};
        bool sshLegacyCompat = false;
        QString sshPreferredKex{};    // empty: no preference
        QString sshPreferredCipher{}; // empty: no preference
        bool ftpUseExplicitTls = false;
        bool ftpImplicitTls = false;
        bool ftpAllowInsecureTls = false;
        FtpDataMode ftpDataMode = FtpDataMode::Passive;
        bool ftpPassiveNatWorkaround = false;
        QString ftpTlsDomain{};
        std::optional<bool> enableSmartAutocomplete{};       // none: follow the global setting
        std::optional<AppTunnelRoutingMode> appTunnelMode{}; // none: follow the global mode
    };
    // Only these may change in a copy; build from fields() for anything else.
    struct Changes
    {
        std::optional<QString> password{};
        std::optional<QString> groupId{};
        std::optional<qint64> popularity{};
    };

    VaultHost() = default;
    explicit VaultHost(Fields fields) : m(std::move(fields)) {}

    const QString& id() const { return m.id; }
    const std::optional<QString>& groupId() const { return m.groupId; }
    const QString& title() const { return m.title; }
    const QString& subtitle() const { return m.subtitle; }
    ConnectionKind kind() const { return m.kind; }
    HostOs os() const { return m.os; }
    const QString& host() const { return m.host; }
    qint64 port() const { return m.port; }
    const QString& username() const { return m.username; }
    const QString& password() const { return m.password; }
    const QList<HostTag>& tags() const { return m.tags; }
    qint64 popularity() const { return m.popularity; }
    const std::optional<QString>& sshKeyId() const { return m.sshKeyId; }
    bool sshLegacyCompat() const { return m.sshLegacyCompat; }
    const QString& sshPreferredKex() const { return m.sshPreferredKex; }
    const QString& sshPreferredCipher() const { return m.sshPreferredCipher; }
    bool ftpUseExplicitTls() const { return m.ftpUseExplicitTls; }
    bool ftpImplicitTls() const { return m.ftpImplicitTls; }
    bool ftpAllowInsecureTls() const { return m.ftpAllowInsecureTls; }
    FtpDataMode ftpDataMode() const { return m.ftpDataMode; }
    bool ftpPassiveNatWorkaround() const { return m.ftpPassiveNatWorkaround; }
    const QString& ftpTlsDomain() const { return m.ftpTlsDomain; }
    const std::optional<bool>& enableSmartAutocomplete() const { return m.enableSmartAutocomplete; }
    const std::optional<AppTunnelRoutingMode>& appTunnelMode() const { return m.appTunnelMode; }
    const Fields& fields() const { return m; }

    VaultHost copyWith(const Changes& changes) const;

    static Result<VaultHost> fromJson(const Json& json);
    // The same from the members of an object as read, without its tree.
    static Result<VaultHost> fromFields(const JsonFields& fields);
    // All 24 keys, always, in the stored order.
    Json toJson() const;

private:
    Fields m;
};

// "host:port" as an address is written, an IPv6 literal in brackets ("[::1]:22").
QString hostPortText(const QString& host, qint64 port);

} // namespace velkor

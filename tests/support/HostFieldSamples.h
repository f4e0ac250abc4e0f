#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/model/HostFields.h"

// Hosts with every field of HostFields.def set, apart from its default (variant 1) and from the
// other variant's value where the type has room, so that a path that drops, resets or mixes up a
// field shows as that field. A new field of a new type needs its samples here.
namespace velkor::test {

inline void sampleField(QString& v, const char* name, int variant, int)
{
    v = QString::fromLatin1(name) + QLatin1Char('-') + QString::number(variant);
}
inline void sampleField(std::optional<QString>& v, const char* name, int variant, int row)
{
    QString text;
    sampleField(text, name, variant, row);
    v = text;
}
inline void sampleField(qint64& v, const char*, int variant, int row)
{
    v = 1000 * (variant + 1) + row; // a port too
}
inline void sampleField(bool& v, const char*, int variant, int)
{
    v = variant == 1;
}
inline void sampleField(std::optional<bool>& v, const char*, int variant, int)
{
    v = variant == 1;
}
// Two kinds of the same transport security, so that a sync takes one over the other without
// asking.
inline void sampleField(ConnectionKind& v, const char*, int variant, int)
{
    v = variant == 1 ? ConnectionKind::Sftp : ConnectionKind::Rdp;
}
inline void sampleField(HostOs& v, const char*, int variant, int)
{
    v = variant == 1 ? HostOs::Debian : HostOs::Windows;
}
inline void sampleField(FtpDataMode& v, const char*, int variant, int)
{
    v = variant == 1 ? FtpDataMode::Active : FtpDataMode::ExtendedPassive;
}
inline void sampleField(std::optional<AppTunnelRoutingMode>& v, const char*, int variant, int)
{
    v = variant == 1 ? AppTunnelRoutingMode::Require : AppTunnelRoutingMode::System;
}
inline void sampleField(QList<HostTag>& v, const char* name, int variant, int)
{
    const QString prefix = QString::fromLatin1(name) + QString::number(variant);
    v = {HostTag(prefix + QStringLiteral("-a"), 0xFF112233 + variant),
         HostTag(prefix + QStringLiteral("-b"))};
}

inline VaultHost sampleHost(int variant)
{
    VaultHost::Fields f;
    int row = 0;
    forEachHostField(
        [&](const HostFieldRow& r, auto member, auto) { sampleField(f.*member, r.name, variant, ++row); });
    return VaultHost(std::move(f));
}

// Equal values, tags by their name and colour.
template<typename T> bool sameField(const T& a, const T& b)
{
    return a == b;
}
inline bool sameField(const QList<HostTag>& a, const QList<HostTag>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].name() != b[i].name() || a[i].colorValue() != b[i].colorValue())
            return false;
    }
    return true;
}

} // namespace velkor::test

#pragma once

#include <QList>
#include <QString>

#include "core/model/ConnectionKind.h"

namespace velkor {

enum class HostOs
{
    Linux,
    Windows,
    Macos,
    Ubuntu,
    Debian,
    Fedora,
    Arch,
    Manjaro,
    Mint,
    Kali,
    Alpine,
    Opensuse,
    Redhat,
    Centos,
    Rocky,
    Almalinux,
    Unknown
};

QList<HostOs> allHostOses();
QString enumName(HostOs os);
QString enumLabel(HostOs os);
QString enumTextForm(HostOs os);
// Trimmed, lower-cased text through the alias table ("rhel" is redhat, "osx" macos); else unknown.
HostOs parseHostOs(const QString& text);
// What the host editor picks when the os is unknown or the kind changes.
HostOs defaultHostOsForKind(ConnectionKind kind);

} // namespace velkor

/*
 * Names, labels and parses the operating systems of hosts with two tables. kTable gives the one
 * name and label written for each value, while kAliases lists the spellings accepted when reading.
 * The names in kTable must stay readable through kAliases, or a stored value would come back as
 * Unknown.
 */
#include "core/model/HostOs.h"

#include <array>
#include <initializer_list>

#include "core/model/EnumTable.h"

namespace velkor {
namespace {

// The row order is the order allHostOses() returns. Linux is in front, so enumEntry() would name a
// value without a row "linux", not "unknown".
constexpr std::array<EnumEntry<HostOs>, 17> kTable{{
    {HostOs::Linux, "linux", "Linux"},
    {HostOs::Windows, "windows", "Windows"},
    {HostOs::Macos, "macos", "macOS"},
    {HostOs::Ubuntu, "ubuntu", "Ubuntu"},
    {HostOs::Debian, "debian", "Debian"},
    {HostOs::Fedora, "fedora", "Fedora"},
    {HostOs::Arch, "arch", "Arch Linux"},
    {HostOs::Manjaro, "manjaro", "Manjaro"},
    {HostOs::Mint, "mint", "Linux Mint"},
    {HostOs::Kali, "kali", "Kali Linux"},
    {HostOs::Alpine, "alpine", "Alpine Linux"},
    {HostOs::Opensuse, "opensuse", "openSUSE"},
    {HostOs::Redhat, "redhat", "Red Hat"},
    {HostOs::Centos, "centos", "CentOS"},
    {HostOs::Rocky, "rocky", "Rocky Linux"},
    {HostOs::Almalinux, "almalinux", "AlmaLinux"},
    {HostOs::Unknown, "unknown", "Unspecified"},
}};

struct Alias
{
    HostOs value;
    std::initializer_list<const char*> names;
};

// Names here must be lower case without outer spaces, since parseHostOs() compares them exactly
// with its normalized text. Unknown needs no row: the text "unknown" matches nothing and ends at
// the same value.
const std::array<Alias, 16> kAliases{{
    {HostOs::Linux, {"linux"}},
    {HostOs::Windows, {"win", "windows"}},
    {HostOs::Macos, {"mac", "osx", "macos"}},
    {HostOs::Ubuntu, {"ubuntu"}},
    {HostOs::Debian, {"debian"}},
    {HostOs::Fedora, {"fedora"}},
    {HostOs::Arch, {"arch", "archlinux"}},
    {HostOs::Manjaro, {"manjaro"}},
    {HostOs::Mint, {"mint", "linuxmint"}},
    {HostOs::Kali, {"kali", "kalilinux"}},
    {HostOs::Alpine, {"alpine", "alpinelinux"}},
    {HostOs::Opensuse, {"opensuse", "suse"}},
    {HostOs::Redhat, {"redhat", "rhel"}},
    {HostOs::Centos, {"centos"}},
    {HostOs::Rocky, {"rocky", "rockylinux"}},
    {HostOs::Almalinux, {"alma", "almalinux"}},
}};

} // namespace

QList<HostOs> allHostOses()
{
    return enumValues(kTable);
}

QString enumName(HostOs os)
{
    return QString::fromLatin1(enumEntry(kTable, os).name);
}

QString enumLabel(HostOs os)
{
    return QString::fromLatin1(enumEntry(kTable, os).label);
}

QString enumTextForm(HostOs os)
{
    return QStringLiteral("HostOs.") + enumName(os);
}

HostOs parseHostOs(const QString& text)
{
    // " RHEL " becomes "rhel" and gives Redhat; inner spaces stay, so "Arch Linux" matches no
    // alias and gives Unknown.
    const QString wanted = text.trimmed().toLower();
    if (wanted.isEmpty())
        return HostOs::Unknown;
    for (const Alias& alias : kAliases) {
        for (const char* name : alias.names) {
            if (wanted == QLatin1String(name))
                return alias.value;
        }
    }
    return HostOs::Unknown;
}

HostOs defaultHostOsForKind(ConnectionKind kind)
{
    // Only Rdp is singled out, so a kind added later gets Linux unless it is named here.
    return kind == ConnectionKind::Rdp ? HostOs::Windows : HostOs::Linux;
}

} // namespace velkor

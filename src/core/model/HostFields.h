#pragma once

#include <type_traits>

#include "core/model/VaultHost.h"

namespace velkor {

// Where a field of a host goes when the vault syncs (HostFields.def).
enum class HostFieldSync
{
    Key,    // the record's own id
    Synced, // pushed to its column and taken from it
    Secret, // pushed to its column only while it may leave this machine
    Local,  // never pushed; a pull keeps the value here (a column named is read for a new host)
};

enum class HostFieldEditor
{
    Edited, // the host editor shows it and answers it on Save
    Kept,   // the editor leaves it as it is
};

// How a field's value is read and written, in the vault file and in the sync's rows.
namespace hostForm {
struct Text
{
};
struct SharedText // a text many hosts share: read once, then shared
{
};
struct Id // a trimmed text; blank is none
{
};
struct Enum
{
};
struct OptionalEnum // none: follow the global setting
{
};
struct Port // unreadable: the kind's port
{
};
struct Tags
{
};
struct Integer
{
};
struct Bool
{
};
struct OptionalBool // none: follow the global setting
{
};
} // namespace hostForm

// The enums of a host from their names (lower case or not); an unknown name is the enum's fallback.
inline void parseHostEnum(const QString& text, ConnectionKind& out)
{
    out = parseConnectionKind(text);
}
inline void parseHostEnum(const QString& text, HostOs& out)
{
    out = parseHostOs(text);
}
inline void parseHostEnum(const QString& text, FtpDataMode& out)
{
    out = parseFtpDataMode(text);
}
inline void parseHostEnum(const QString& text, AppTunnelRoutingMode& out)
{
    out = parseAppTunnelRoutingMode(text);
}

// One row of the table.
struct HostFieldRow
{
    const char* name;
    const char* jsonKey;
    HostFieldSync sync;
    const char* column; // the backend's column; empty for none
    int syncOrder;      // the column's place in the sync statement
    HostFieldEditor editor;
};

// Calls visit(row, member, form) for every field in the table's order: member points at the field
// in VaultHost::Fields, form is a value of its hostForm type.
template<typename Visit> void forEachHostField(Visit&& visit)
{
#define VELKOR_HOST_FIELD(name, Type, value, json, Form, Sync, column, order, Editor)                        \
    visit(HostFieldRow{#name, json, HostFieldSync::Sync, column, order, HostFieldEditor::Editor},            \
          &VaultHost::Fields::name, hostForm::Form{});
#include "core/model/HostFields.def"
#undef VELKOR_HOST_FIELD
}

} // namespace velkor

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

// Every editable field of a host (the rows of HostFields.def the editor edits): what the host
// editor starts from and what it answers on Save. It carries every field whatever the kind, so an
// FTP host turned into an SSH host keeps its FTP values.
struct HostEditorResult
{
#define VELKOR_HOST_EDITED_Edited(Type, name, value) Type name = value;
#define VELKOR_HOST_EDITED_Kept(Type, name, value)
#define VELKOR_HOST_FIELD(name, Type, value, json, Form, Sync, column, order, Editor)                        \
    VELKOR_HOST_EDITED_##Editor(Type, name, value)
#include "core/model/HostFields.def"
#undef VELKOR_HOST_FIELD
#undef VELKOR_HOST_EDITED_Kept
#undef VELKOR_HOST_EDITED_Edited

    // The editor's starting values for a stored host.
    static HostEditorResult fromHost(const VaultHost& host);
    // A host with the given id and popularity and every other field from here.
    VaultHost toHost(const QString& id, qint64 popularity) const;
};

} // namespace velkor

/*
 * Copies the editable fields between a stored host and the editor's values by expanding the field
 * list once in each direction, so a row added to that list as Edited is carried both ways without
 * a change here.
 */
#include "vault/HostEditorResult.h"

namespace velkor {

// Only the rows the editor edits are copied; the others are the stored host's (toHost's arguments).
#define VELKOR_HOST_EDITED_Kept(to, from, name)
#define VELKOR_HOST_EDITED_Edited(to, from, name) to.name = from.name;

HostEditorResult HostEditorResult::fromHost(const VaultHost& host)
{
    const VaultHost::Fields& f = host.fields();
    HostEditorResult r;
// The row's Editor column picks the macro: Edited becomes an assignment, Kept expands to nothing.
#define VELKOR_HOST_FIELD(name, Type, value, json, Form, Sync, column, order, Editor)                        \
    VELKOR_HOST_EDITED_##Editor(r, f, name)
#include "core/model/HostFields.def"
#undef VELKOR_HOST_FIELD
    return r;
}

// Fields marked Kept and not passed as arguments keep the defaults of VaultHost::Fields.
VaultHost HostEditorResult::toHost(const QString& id, qint64 popularity) const
{
    VaultHost::Fields f;
    f.id = id;
    f.popularity = popularity;
#define VELKOR_HOST_FIELD(name, Type, value, json, Form, Sync, column, order, Editor)                        \
    VELKOR_HOST_EDITED_##Editor(f, (*this), name)
#include "core/model/HostFields.def"
#undef VELKOR_HOST_FIELD
    return VaultHost(std::move(f));
}

#undef VELKOR_HOST_EDITED_Edited
#undef VELKOR_HOST_EDITED_Kept

} // namespace velkor

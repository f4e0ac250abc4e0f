// The stored record lists read in place, against reading each element as a tree, on any bytes:
// the first byte picks the record kind, the rest is the list text. Both must give the same
// records or the same error.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "../support/RecordListByTree.h"
#include "core/model/HostGroup.h"
#include "core/model/Macro.h"
#include "core/model/Snippet.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "core/model/VpnTunnel.h"
#include "core/storage/RecordList.h"

namespace {

template<typename Record> void agree(const QByteArray& text)
{
    const QString key = QStringLiteral("list");
    if (velkor::test::describeRecordList(velkor::decodeRecordList<Record>(text, key)) !=
        velkor::test::describeRecordList(velkor::test::decodeRecordListByTree<Record>(text, key)))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 6) {
    case 0:
        agree<velkor::VaultHost>(text);
        break;
    case 1:
        agree<velkor::HostGroup>(text);
        break;
    case 2:
        agree<velkor::SshKey>(text);
        break;
    case 3:
        agree<velkor::VpnTunnel>(text);
        break;
    case 4:
        agree<velkor::Snippet>(text);
        break;
    default:
        agree<velkor::Macro>(text);
        break;
    }
    return 0;
}

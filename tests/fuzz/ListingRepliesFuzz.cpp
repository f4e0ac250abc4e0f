// The file browser's reading of a listing reply, from the reply bytes to the rows it draws: the FTP
// listing (with its conversation lines), the SFTP listing and the SSH panel's listing.
//
// Input: a byte that picks the listing (0 FTP, 1 SFTP, 2 SSH, by its value modulo 3), then the
// reply message itself (action byte and payload).
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "contract/NativeContract.h"
#include "files/EntryText.h"
#include "files/RemoteEntry.h"
#include "native/NativeCall.h"
#include "widgets/PlainText.h"

namespace {

using namespace velkor;

void checkRows(const QList<RemoteEntry>& rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const RemoteEntry& e = rows[i];
        if (e.name.isEmpty() || e.path.isEmpty())
            __builtin_trap();
        if (i > 0 && browserOrderLess(e.isDir, e.name, rows[i - 1].isDir, rows[i - 1].name))
            __builtin_trap();
        // What a row and its properties draw.
        (void)visibleText(e.name).size();
        (void)remoteEntrySubtitle(e).size();
        (void)remoteEntryProperties(e).size();
    }
}

template<typename Op> auto decode(const QByteArray& message)
{
    return detail::decodeReply<Op>(message, *contract::findOp(Op::number));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray message(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0:
        if (const auto reply = decode<contract::op::ftpList>(message)) {
            const FtpListingResult result = parseFtpListingResult(*reply);
            if (result.logLines.size() > maxConnectionLogLines ||
                (result.logLines.isEmpty() && result.entries.isEmpty()))
                __builtin_trap();
            for (const QString& line : result.logLines)
                (void)visibleText(line).size();
            checkRows(readRemoteEntries(result.entries));
        }
        break;
    case 1:
        if (const auto reply = decode<contract::op::sftpList>(message))
            checkRows(readRemoteEntries(*reply));
        break;
    default:
        if (const auto reply = decode<contract::op::sshList>(message)) {
            const QList<RemoteEntry> rows = readRemoteEntries(*reply);
            for (const RemoteEntry& e : rows)
                if (e.sizeBytes < 0)
                    __builtin_trap();
            checkRows(rows);
        }
        break;
    }
    return 0;
}

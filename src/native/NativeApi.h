#pragma once

#include "native/NativeCall.h"

namespace velkor {

// The numbered operations of the native library, one method each, generated from the contract table
// (velkor_native/contract/NativeOps.def): arguments in wire order, integers as qint64 (a value
// outside the wire width fails the call), texts as QString, bytes as QByteArray, lists as QStringList.
//
//   Call:    NativeTask<op> = QCoro::Task<Result<R>>, R the reply's app type (void for unit):
//              Result<QList<wire::RemoteFileInfo>> r = co_await api.sftpList(host, 22, user, auth, path);
//   Stream:  QCoro::Task<Result<NativeStreamPtr<E>>>, available once the call's own reply came:
//              auto shell = co_await api.sshOpenShell(id, host, 22, user, auth, false);
//              if (shell) (*shell)->listen(this, onBytes, onError, onEnd);
//
// A failed call's Error carries the text form of the failure: the library's own message or
// "NativePanic(<message>)" for the library's error and panic replies (an error reply's kind is the
// Error's kind: cancelled, host key, authentication, network, protocol or I/O; a panic is Protocol), or a
// plain text for a malformed reply, an unknown action ("Unsupported message (action=N)"), a stream end on the
// call port, an error reply to a no-error op (58 to 61), an argument out of range, or a call made before
// NativeLib::init() (nothing is sent then). Every method is called on the UI thread; any number of
// calls may be pending at once.
class NativeApi
{
public:
    virtual ~NativeApi() = default;

#define VK_API_PARAM(o, pair) wire::AppParam<VK_CONTRACT_TAG(op::o, pair)> VK_PAIR_NAME(pair)
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    virtual NativeTask<contract::op::nm> nm(VK_FOR_EACH_COMMA(VK_API_PARAM, nm, __VA_ARGS__)) = 0;
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_API_PARAM
};

} // namespace velkor

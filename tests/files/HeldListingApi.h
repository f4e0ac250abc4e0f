#pragma once

#include <QTimer>

#include <qcorosignal.h>

#include "native/NativeApi.h"

namespace velkor::test {

// The real library, every call passed on.
class ForwardingNativeApi : public NativeApi
{
public:
    explicit ForwardingNativeApi(NativeApi& inner) : m_inner(inner) {}

#define VK_API_PARAM(o, pair) wire::AppParam<VK_CONTRACT_TAG(op::o, pair)> VK_PAIR_NAME(pair)
#define VK_FORWARD_ARG(o, pair) VK_PAIR_NAME(pair)
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    NativeTask<contract::op::nm> nm(VK_FOR_EACH_COMMA(VK_API_PARAM, nm, __VA_ARGS__)) override               \
    {                                                                                                        \
        return m_inner.nm(VK_FOR_EACH_COMMA(VK_FORWARD_ARG, nm, __VA_ARGS__));                               \
    }
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_FORWARD_ARG
#undef VK_API_PARAM

protected:
    NativeApi& m_inner;
};

// The answer of a listing of `heldPath` waits until the test starts `release`, so that a newer
// listing can be answered first. `release` fires once per start.
class HeldListingApi final : public ForwardingNativeApi
{
public:
    explicit HeldListingApi(NativeApi& inner) : ForwardingNativeApi(inner) { release.setSingleShot(true); }

    NativeTask<contract::op::sftpList> sftpList(QString host, qint64 port, QString username, QString auth,
                                                QString path) override
    {
        const bool hold = path == heldPath;
        auto answer = co_await m_inner.sftpList(std::move(host), port, std::move(username), std::move(auth),
                                                std::move(path));
        if (hold) {
            ++held;
            co_await qCoro(&release, &QTimer::timeout);
            ++delivered;
        }
        co_return answer;
    }

    QString heldPath;
    int held = 0;      // answers waiting
    int delivered = 0; // answers let go
    QTimer release;
};

} // namespace velkor::test

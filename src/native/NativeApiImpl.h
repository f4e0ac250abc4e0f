#pragma once

#include <memory>

#include <QFuture>
#include <QPromise>

#include "native/NativeApi.h"

namespace velkor {

class NativeWire;

// NativeApi over the wire. Until a wire is attached every call fails with the not-initialised error
// and sends nothing; between holdCalls() and releaseCalls() calls wait instead, and then go to the
// wire attached by then (or fail as before).
class NativeApiImpl final : public NativeApi
{
public:
    NativeApiImpl();
    ~NativeApiImpl() override;
    NativeApiImpl(const NativeApiImpl&) = delete;
    NativeApiImpl& operator=(const NativeApiImpl&) = delete;

    void attach(const NativeWire* wire) { m_slot->wire = wire; }
    void holdCalls();
    void releaseCalls();

    // What a waiting call reads once released; shared so that it outlives this object.
    struct Slot
    {
        const NativeWire* wire = nullptr;
    };

#define VK_API_PARAM(o, pair) wire::AppParam<VK_CONTRACT_TAG(op::o, pair)> VK_PAIR_NAME(pair)
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    NativeTask<contract::op::nm> nm(VK_FOR_EACH_COMMA(VK_API_PARAM, nm, __VA_ARGS__)) override;
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_API_PARAM

private:
    std::shared_ptr<Slot> m_slot;
    std::unique_ptr<QPromise<void>> m_held;
};

} // namespace velkor

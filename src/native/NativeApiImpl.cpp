/*
 * Implements each operation of the contract table as a method that encodes its arguments at once
 * and then sends the request over the attached wire or parks it. A parked call is a coroutine
 * awaiting one shared promise, and it looks up the wire in the shared slot only after the promise
 * finishes. For held calls to succeed, attach() must therefore come before releaseCalls().
 */
#include "native/NativeApiImpl.h"

#include <qcorofuture.h>

namespace velkor {
namespace {

template<typename Op>
NativeTask<Op> runOpWhenReleased(std::shared_ptr<const NativeApiImpl::Slot> slot, QFuture<void> released,
                                 wire::RequestWriter request)
{
    // The slot is read only after this wait. The coroutine owns its share of it and never touches
    // the NativeApiImpl, which may be gone by then.
    co_await released;
    NativeTask<Op> call = detail::runOp<Op>(slot->wire, std::move(request));
    co_return co_await std::move(call);
}

} // namespace

NativeApiImpl::NativeApiImpl() : m_slot(std::make_shared<Slot>()) {}

NativeApiImpl::~NativeApiImpl()
{
    // Cleared before the release, so calls still waiting resume with a null wire and fail as not
    // initialised.
    m_slot->wire = nullptr;
    releaseCalls();
}

void NativeApiImpl::holdCalls()
{
    // A second hold keeps the first promise, because calls may already be waiting on its future.
    if (m_held)
        return;
    m_held = std::make_unique<QPromise<void>>();
    m_held->start();
}

void NativeApiImpl::releaseCalls()
{
    if (!m_held)
        return;
    // Moved out before finishing, so a call made from then on finds no hold and goes straight to
    // runOp.
    const std::unique_ptr<QPromise<void>> held = std::move(m_held);
    held->finish();
}

#define VK_API_PARAM(o, pair) wire::AppParam<VK_CONTRACT_TAG(op::o, pair)> VK_PAIR_NAME(pair)
#define VK_API_WRITE(o, pair)                                                                                \
    wire::Codec<VK_CONTRACT_TAG(op::o, pair)>::write(request, VK_PAIR_NAME(pair), VK_STR(VK_PAIR_NAME(pair)));
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    NativeTask<contract::op::nm> NativeApiImpl::nm(VK_FOR_EACH_COMMA(VK_API_PARAM, nm, __VA_ARGS__))         \
    {                                                                                                        \
        wire::RequestWriter request;                                                                         \
        VK_FOR_EACH(VK_API_WRITE, nm, __VA_ARGS__)                                                           \
        if (m_held)                                                                                          \
            return runOpWhenReleased<contract::op::nm>(m_slot, m_held->future(), std::move(request));        \
        return detail::runOp<contract::op::nm>(m_slot->wire, std::move(request));                            \
    }
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_API_PARAM
#undef VK_API_WRITE

} // namespace velkor

#include "native/NativeApiImpl.h"

namespace velkor {

#define VK_API_PARAM(o, pair) wire::AppParam<VK_CONTRACT_TAG(op::o, pair)> VK_PAIR_NAME(pair)
#define VK_API_WRITE(o, pair)                                                                                \
    wire::Codec<VK_CONTRACT_TAG(op::o, pair)>::write(request, VK_PAIR_NAME(pair), VK_STR(VK_PAIR_NAME(pair)));
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    NativeTask<contract::op::nm> NativeApiImpl::nm(VK_FOR_EACH_COMMA(VK_API_PARAM, nm, __VA_ARGS__))         \
    {                                                                                                        \
        wire::RequestWriter request;                                                                         \
        VK_FOR_EACH(VK_API_WRITE, nm, __VA_ARGS__)                                                           \
        return detail::runOp<contract::op::nm>(m_wire, std::move(request));                                  \
    }
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_API_PARAM
#undef VK_API_WRITE

} // namespace velkor

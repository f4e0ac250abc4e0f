#pragma once

#include "native/NativeApi.h"

namespace velkor {

class NativeWire;

// NativeApi over the wire. Until a wire is attached every call fails with the not-initialised error
// and sends nothing.
class NativeApiImpl final : public NativeApi
{
public:
    void attach(const NativeWire* wire) { m_wire = wire; }

#define VK_API_PARAM(o, pair) wire::AppParam<VK_CONTRACT_TAG(op::o, pair)> VK_PAIR_NAME(pair)
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    NativeTask<contract::op::nm> nm(VK_FOR_EACH_COMMA(VK_API_PARAM, nm, __VA_ARGS__)) override;
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_API_PARAM

private:
    const NativeWire* m_wire = nullptr;
};

} // namespace velkor

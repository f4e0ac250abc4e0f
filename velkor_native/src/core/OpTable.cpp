/*
 * Fills the operation table with default handlers and checks the numbers used with it. The
 * constructor installs an error answer for every op of the contract, marked as not served, so that
 * a module can still replace it through on().
 */
#include "core/OpTable.h"

#include <charconv>

namespace velkor::native {

namespace {
// What an op answers until a module serves it. The tunnel ops have no error reply, so they answer
// their map with "ok" other than "1".
template<typename Op> std::string unservedText()
{
    if constexpr (Op::kind == contract::OpKind::CallNoError)
        return "The App Tunnel is not available yet.";
    else
        return std::string(Op::name) + " is not implemented yet";
}
} // namespace

OpTable::OpTable(Runtime& runtime) : m_runtime(runtime)
{
    forEachNativeOp([this](auto o) {
        using Op = decltype(o);
        // The default handlers answer at once, so they need no pool thread.
        const OpOptions options{RunOn::Caller, std::chrono::seconds(5)};
        if constexpr (Op::kind == contract::OpKind::Stream)
            install<Op>(
                [](typename Op::Args, Reply<Op> reply, Stream<Op>) { reply.error(unservedText<Op>()); },
                options, false);
        else
            install<Op>([](typename Op::Args, Reply<Op> reply) { reply.error(unservedText<Op>()); }, options,
                        false);
    });
}

const OpTable::Entry* OpTable::find(std::int32_t number) const
{
    if (number < 0 || number >= static_cast<std::int32_t>(m_entries.size()))
        return nullptr;
    const Entry& entry = m_entries[static_cast<std::size_t>(number)];
    // The array has slots for numbers the contract doesn't define; their info stays null.
    return entry.info ? &entry : nullptr;
}

bool parseSinkPort(const std::string& text, std::int64_t& port)
{
    // The largest std::int64_t, 9223372036854775807, has 19 digits; a larger number of the same
    // length is caught by from_chars below.
    if (text.empty() || text.size() > 19)
        return false;
    // from_chars alone would accept a leading minus sign.
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace velkor::native

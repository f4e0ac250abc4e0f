/*
 * Stands in for the native library in tests by turning an operation list into overrides: the
 * included list is expanded with a local macro, so an operation added there gets its recording
 * method here. A generated body appends one line of text to a shared list and then finishes with
 * an I/O error, so code under test takes its failure path. Tests read that list afterwards, whole
 * or by prefix.
 */
#pragma once

#include <type_traits>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "native/NativeApi.h"

namespace velkor::test {

// A native bridge that answers every call with a failure and writes down the calls it got, as
// "op(arg, arg, ...)" with integers, booleans and texts spelt out (other arguments as "_").
class RecordingNativeApi final : public NativeApi
{
public:
    template<typename T> static QString argText(const T& value)
    {
        // Tested before the arithmetic branch because bool is an arithmetic type too and would
        // otherwise be written as 1 or 0.
        if constexpr (std::is_same_v<T, bool>)
            return value ? QStringLiteral("true") : QStringLiteral("false");
        else if constexpr (std::is_arithmetic_v<T>)
            return QString::number(value);
        else if constexpr (std::is_same_v<T, QString>)
            return value;
        else if constexpr (std::is_same_v<T, QByteArray>)
            return QString::fromUtf8(value)
                .replace(QLatin1Char('\r'), QStringLiteral("\\r"))
                .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        else
            return QStringLiteral("_");
    }

#define VK_REC_ARG(o, pair) argText(VK_PAIR_NAME(pair))
#define VK_API_PARAM(o, pair) wire::AppParam<VK_CONTRACT_TAG(op::o, pair)> VK_PAIR_NAME(pair)
// An operation named run with the arguments 7 and true is recorded as "run(7, true)". The record
// is appended before the error is returned, so a failed call still shows up.
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    NativeTask<contract::op::nm> nm(VK_FOR_EACH_COMMA(VK_API_PARAM, nm, __VA_ARGS__)) override               \
    {                                                                                                        \
        calls.append(                                                                                        \
            QStringLiteral(#nm "(") +                                                                        \
            QStringList{VK_FOR_EACH_COMMA(VK_REC_ARG, nm, __VA_ARGS__)}.join(QStringLiteral(", ")) +         \
            QLatin1Char(')'));                                                                               \
        co_return makeError(ErrorKind::Io, QStringLiteral("not connected"));                                 \
    }
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_API_PARAM
#undef VK_REC_ARG

    // The calls whose text starts with `prefix`, in call order.
    QStringList callsTo(const QString& prefix) const
    {
        // The prefix is escaped since call texts contain "(", which a regular expression would
        // read as a group.
        return calls.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
    }

    QStringList calls;
};

} // namespace velkor::test

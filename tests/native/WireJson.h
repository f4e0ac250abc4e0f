/*
 * Turns an operation number and JSON arguments into a typed NativeApi call and the typed result
 * back into JSON. AppJson, specialised by contract tag, holds the conversions: to() for values
 * coming back and param() for arguments going in. callWithJsonArgs picks the operation, builds its
 * parameters with param() and passes the task to awaitOutcome, which waits, converts with to() and
 * fills a CallOutcome. The record conversions and the switch over operations are generated from
 * the contract's .def files, so they follow the contract without edits here.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "native/NativeApi.h"
#include "native/WireCodec.h"
#include "support/TestSupport.h"

// The golden vectors' JSON values as the app's wire values: replies and events decoded by the app
// become JSON to compare with a vector's value, and a vector's arguments become an operation's
// parameters. Texts are strings, bytes hex strings, maps lists of [key, value] (in key order),
// pairs [a, b], records objects, absent optionals null.

namespace velkor::test {

using Json = nlohmann::ordered_json;

inline std::string str(const QString& s)
{
    return s.toStdString();
}

// The fallback for tags without a specialisation, whose app type must convert to Json by itself.
// It has no param(), so a tag used as an argument needs a specialisation that has one, or the
// generated call does not compile.
template<typename Tag> struct AppJson
{
    static Json to(const wire::AppType<Tag>& v) { return v; }
};
template<> struct AppJson<contract::Unit>
{
    static Json to(const wire::Unit&) { return nullptr; }
};
template<> struct AppJson<contract::Text>
{
    static Json to(const QString& v) { return str(v); }
    static QString param(const Json& j) { return QString::fromStdString(j.get<std::string>()); }
};
template<> struct AppJson<contract::Bytes>
{
    // toHex writes lower-case digits and the comparison is between strings, so a vector's hex must
    // be lower case as well.
    static Json to(const QByteArray& v) { return v.toHex().toStdString(); }
    static QByteArray param(const Json& j)
    {
        return QByteArray::fromHex(QByteArray::fromStdString(j.get<std::string>()));
    }
};
template<> struct AppJson<contract::Bool>
{
    static Json to(bool v) { return v; }
    static bool param(const Json& j) { return j.get<bool>(); }
};
// param() gives a qint64 whatever the tag's width; conversion to the operation's own parameter
// type is left to the call.
#define VK_INT_PARAM(tag)                                                                                    \
    template<> struct AppJson<contract::tag>                                                                 \
    {                                                                                                        \
        static Json to(const wire::AppType<contract::tag>& v) { return v; }                                  \
        static qint64 param(const Json& j) { return j.get<qint64>(); }                                       \
    };
VK_INT_PARAM(U8)
VK_INT_PARAM(U16)
VK_INT_PARAM(U32)
VK_INT_PARAM(I32)
VK_INT_PARAM(I64)
#undef VK_INT_PARAM
template<typename T> struct AppJson<contract::List<T>>
{
    static Json to(const QList<wire::AppType<T>>& v)
    {
        // Starts as an array because a default Json is null, and an empty list has to compare
        // equal to [].
        Json out = Json::array();
        for (const auto& e : v)
            out.push_back(AppJson<T>::to(e));
        return out;
    }
};
template<> struct AppJson<contract::TextList>
{
    static Json to(const QStringList& v) { return AppJson<contract::List<contract::Text>>::to(v); }
    static QStringList param(const Json& j)
    {
        QStringList out;
        for (const auto& e : j)
            out.append(QString::fromStdString(e.get<std::string>()));
        return out;
    }
};
template<typename T> struct AppJson<contract::Optional<T>>
{
    static Json to(const std::optional<wire::AppType<T>>& v)
    {
        return v ? AppJson<T>::to(*v) : Json(nullptr);
    }
};
template<> struct AppJson<contract::TextPair>
{
    static Json to(const std::pair<QString, QString>& v)
    {
        return Json::array({str(v.first), str(v.second)});
    }
};
template<> struct AppJson<contract::TextMap>
{
    static Json to(const QMap<QString, QString>& v)
    {
        Json out = Json::array();
        // QMap iterates in ascending key order, whatever the order of insertion: b=1 put in before
        // a=2 comes out as [["a","2"],["b","1"]].
        for (auto it = v.begin(); it != v.end(); ++it)
            out.push_back(Json::array({str(it.key()), str(it.value())}));
        return out;
    }
};
// One record field: for a field x this becomes out["x"] = AppJson<its tag>::to(v.x). An
// ordered_json object keeps insertion order and compares in that order, so a vector has to list
// the fields in the order the record declares them.
#define VK_JSON_TO(rec, pair)                                                                                \
    out[VK_STR(VK_PAIR_NAME(pair))] = AppJson<VK_CONTRACT_TAG(rec, pair)>::to(v.VK_PAIR_NAME(pair));
// Generates one full specialisation per record. Their bodies are not templates and use the fields'
// AppJson straight away, so a record nested in another has to come before it in NativeRecords.def.
#define VELKOR_RECORD(Name, ...)                                                                             \
    template<> struct AppJson<contract::Name>                                                                \
    {                                                                                                        \
        static Json to(const wire::Name& v)                                                                  \
        {                                                                                                    \
            Json out = Json::object();                                                                       \
            VK_FOR_EACH(VK_JSON_TO, Name, __VA_ARGS__)                                                       \
            return out;                                                                                      \
        }                                                                                                    \
    };
#include "contract/NativeRecords.def"
#undef VELKOR_RECORD
#undef VK_JSON_TO

// What a call through NativeApi came to, as JSON: its reply value, or for a stream the events it
// delivered and how it closed.
struct CallOutcome
{
    bool ok = false;
    QString error; // the failed call's text
    // Keeps this initial value when the call succeeds, so it means something just when ok is
    // false; streamErrorKind likewise needs a streamError beside it.
    ErrorKind errorKind = ErrorKind::Io;
    Json value; // a call's reply value
    Json events = Json::array();
    QString streamError; // the stream's closing error, if it closed with one
    ErrorKind streamErrorKind = ErrorKind::Io;
    bool ended = false; // the stream closed with its end
};

// Waits for the task, then handles one of three shapes: a stream is listened to until it closes, a
// void reply becomes null and any other reply is converted by its tag. A failed call returns early
// with ok still false. For a stream, ok says that it opened, not that it closed well.
template<typename Op> CallOutcome awaitOutcome(NativeTask<Op>&& task)
{
    CallOutcome out;
    auto result = await(std::move(task));
    if (!result) {
        out.error = result.error().message;
        out.errorKind = result.error().kind;
        return out;
    }
    out.ok = true;
    // The choice is made at compile time because the branches not taken would not compile: a void
    // reply has no *result to convert, and a plain call has no stream to listen to.
    if constexpr (Op::kind == contract::OpKind::Stream) {
        auto& stream = *result;
        bool closed = false;
        stream->listen([&](const auto& e) { out.events.push_back(AppJson<typename Op::Event>::to(e)); },
                       [&](const Error& e) {
                           out.streamError = e.message;
                           out.streamErrorKind = e.kind;
                           closed = true;
                       },
                       [&] {
                           out.ended = true;
                           closed = true;
                       });
        // closed changes just in the callbacks, so events have to be processed here for queued
        // ones to arrive. A stream still open after 5000 ms comes back with ok true, ended false
        // and an empty streamError, so a test has to check how it closed.
        QDeadlineTimer deadline(5000);
        while (!closed && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } else if constexpr (std::is_void_v<NativeReply<Op>>) {
        out.value = nullptr;
    } else {
        out.value = AppJson<typename Op::Reply>::to(*result);
    }
    return out;
}

// Calls operation `op` with a vector's named arguments and waits for what it comes to.
#define VK_JSON_PARAM(o, pair)                                                                               \
    AppJson<VK_CONTRACT_TAG(op::o, pair)>::param(args.at(VK_STR(VK_PAIR_NAME(pair))))
// Turns a run-time number into a compile-time operation: each VELKOR_OP entry becomes a case that
// calls its own NativeApi method and instantiates awaitOutcome for its type. Arguments are found
// by name with at(), so their order in the JSON does not matter and a missing one throws.
inline CallOutcome callWithJsonArgs(NativeApi& api, int op, [[maybe_unused]] const Json& args)
{
    switch (op) {
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    case num:                                                                                                \
        return awaitOutcome<contract::op::nm>(api.nm(VK_FOR_EACH_COMMA(VK_JSON_PARAM, nm, __VA_ARGS__)));
#include "contract/NativeOps.def"
#undef VELKOR_OP
    default:
        // Throws instead of returning a failed outcome, which a test expecting a failure could
        // mistake for the library's answer.
        throw std::invalid_argument("no operation " + std::to_string(op));
    }
}
#undef VK_JSON_PARAM

} // namespace velkor::test

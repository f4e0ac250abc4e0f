#pragma once

#include <optional>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "contract/NativeContract.h"
#include "native/ReplyReader.h"
#include "native/RequestWriter.h"

// The app's value type and codec for every wire tag, and the native wire records, all generated
// from the contract tables:
//
//   AppType<Tag>   what a reply or event field decodes to: bool, quint8, quint16, quint32, qint32,
//                  qint64, quint64, double (float32 widened), QString, QByteArray, QStringList,
//                  QMap<QString, QString> (a repeated key keeps its later value),
//                  std::pair<QString, QString>, QList<T>, std::optional<T>, or a record below
//   AppParam<Tag>  what an operation takes for an argument: integers as qint64 (checked against
//                  the wire width when written), texts as QString, bytes as QByteArray, lists of
//                  texts as QStringList
//
// Records (namespace velkor::wire), fields in wire order (see contract/NativeRecords.def):
//   RdpFrameEvent{width, height, rgba}   HostStatsEvent{hostname, os, cpuPercent, memUsedBytes, ...}
//   TransferProgressEvent{key, name, transferredBytes, totalBytes, done, success, error, errorKind}
//   DownloadChunkEvent{key, name, bytesReceived, totalBytes, chunk, done, success, error, errorKind}
//   RemoteFileInfo{name, path, isDir, sizeBytes, modifiedEpochMs}
//   RemoteStatInfo{path, sizeBytes, modifiedEpochMs, isDir}
//   SshFileInfo{name, path, isDir, sizeBytes (quint64), modifiedEpochMs}
//   FtpListingReply{entries, logLines}
//   DockerContainer{id, names, image, state, status, created, ports}
//   DockerImage{id, repository, tag, size, created}   DockerNetwork{id, name, driver, scope}
//   DockerVolume{name, driver, mountpoint}

namespace velkor::wire {

struct Unit
{
    bool operator==(const Unit&) const = default;
};

template<typename Tag> struct AppTypeOf;
template<typename Tag> using AppType = typename AppTypeOf<Tag>::type;

template<typename Tag> struct AppParamOf;
template<typename Tag> using AppParam = typename AppParamOf<Tag>::type;

template<typename Tag> struct Codec;

#define VK_APP_SCALAR(tag, T, get)                                                                           \
    template<> struct AppTypeOf<contract::tag>                                                               \
    {                                                                                                        \
        using type = T;                                                                                      \
    };                                                                                                       \
    template<> struct Codec<contract::tag>                                                                   \
    {                                                                                                        \
        static bool read(ReplyReader& r, T& v) { return r.get(v); }                                          \
    };
VK_APP_SCALAR(U64, quint64, getU64)
VK_APP_SCALAR(F32, double, getF32)
#undef VK_APP_SCALAR

template<> struct AppTypeOf<contract::Unit>
{
    using type = Unit;
};
template<> struct Codec<contract::Unit>
{
    static bool read(ReplyReader&, Unit&) { return true; }
};

// Tags that are also arguments. Integer arguments arrive wide (qint64) so that an out-of-range value
// fails the call instead of wrapping.
#define VK_APP_ARG(tag, T, P, get, put)                                                                      \
    template<> struct AppTypeOf<contract::tag>                                                               \
    {                                                                                                        \
        using type = T;                                                                                      \
    };                                                                                                       \
    template<> struct AppParamOf<contract::tag>                                                              \
    {                                                                                                        \
        using type = P;                                                                                      \
    };                                                                                                       \
    template<> struct Codec<contract::tag>                                                                   \
    {                                                                                                        \
        static bool read(ReplyReader& r, T& v) { return r.get(v); }                                          \
        static void write(RequestWriter& w, const P& v, const char* what) { w.put(v, what); }                \
    };
VK_APP_ARG(Bool, bool, bool, getBool, putBool)
VK_APP_ARG(U8, quint8, qint64, getU8, putU8)
VK_APP_ARG(U16, quint16, qint64, getU16, putU16)
VK_APP_ARG(U32, quint32, qint64, getU32, putU32)
VK_APP_ARG(I32, qint32, qint64, getI32, putI32)
VK_APP_ARG(I64, qint64, qint64, getI64, putI64)
VK_APP_ARG(Text, QString, QString, getText, putText)
VK_APP_ARG(Bytes, QByteArray, QByteArray, getBytes, putBytes)
#undef VK_APP_ARG

template<typename T> struct AppTypeOf<contract::List<T>>
{
    using type = QList<AppType<T>>;
};
template<typename T> struct Codec<contract::List<T>>
{
    static bool read(ReplyReader& r, QList<AppType<T>>& v)
    {
        qint32 n = 0;
        if (!r.getCount(n))
            return false;
        v.clear();
        // No reserve(n): a bogus count must not allocate before the bytes prove it.
        for (qint32 i = 0; i < n; ++i) {
            AppType<T> e{};
            if (!Codec<T>::read(r, e))
                return false;
            v.append(std::move(e));
        }
        return true;
    }
};

template<> struct AppTypeOf<contract::TextList>
{
    using type = QStringList;
};
template<> struct AppParamOf<contract::TextList>
{
    using type = QStringList;
};
template<> struct Codec<contract::TextList>
{
    static bool read(ReplyReader& r, QStringList& v)
    {
        return Codec<contract::List<contract::Text>>::read(r, v);
    }
    static void write(RequestWriter& w, const QStringList& v, const char* what) { w.putTextList(v, what); }
};

template<typename T> struct AppTypeOf<contract::Optional<T>>
{
    using type = std::optional<AppType<T>>;
};
template<typename T> struct Codec<contract::Optional<T>>
{
    static bool read(ReplyReader& r, std::optional<AppType<T>>& v)
    {
        bool present = false;
        if (!r.getBool(present))
            return false;
        v.reset();
        if (!present)
            return true;
        AppType<T> e{};
        if (!Codec<T>::read(r, e))
            return false;
        v = std::move(e);
        return true;
    }
};

template<> struct AppTypeOf<contract::TextPair>
{
    using type = std::pair<QString, QString>;
};
template<> struct Codec<contract::TextPair>
{
    static bool read(ReplyReader& r, std::pair<QString, QString>& v)
    {
        return r.getText(v.first) && r.getText(v.second);
    }
};

template<> struct AppTypeOf<contract::TextMap>
{
    using type = QMap<QString, QString>;
};
template<> struct Codec<contract::TextMap>
{
    static bool read(ReplyReader& r, QMap<QString, QString>& v)
    {
        qint32 n = 0;
        if (!r.getCount(n))
            return false;
        v.clear();
        for (qint32 i = 0; i < n; ++i) {
            QString key, value;
            if (!r.getText(key) || !r.getText(value))
                return false;
            v.insert(key, value); // the later of two equal keys wins
        }
        return true;
    }
};

#define VK_APP_FIELD(rec, pair) AppType<VK_CONTRACT_TAG(rec, pair)> VK_PAIR_NAME(pair){};
#define VK_APP_READ(rec, pair) &&Codec<VK_CONTRACT_TAG(rec, pair)>::read(r, v.VK_PAIR_NAME(pair))
#define VELKOR_RECORD(Name, ...)                                                                             \
    struct Name                                                                                              \
    {                                                                                                        \
        VK_FOR_EACH(VK_APP_FIELD, Name, __VA_ARGS__)                                                         \
        bool operator==(const Name&) const = default;                                                        \
    };                                                                                                       \
    template<> struct AppTypeOf<contract::Name>                                                              \
    {                                                                                                        \
        using type = Name;                                                                                   \
    };                                                                                                       \
    template<> struct Codec<contract::Name>                                                                  \
    {                                                                                                        \
        static bool read(ReplyReader& r, Name& v)                                                            \
        {                                                                                                    \
            return true VK_FOR_EACH(VK_APP_READ, Name, __VA_ARGS__);                                         \
        }                                                                                                    \
    };
#include "contract/NativeRecords.def"
#undef VELKOR_RECORD
#undef VK_APP_FIELD
#undef VK_APP_READ

} // namespace velkor::wire

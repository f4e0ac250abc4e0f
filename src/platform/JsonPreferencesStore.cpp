#include "platform/JsonPreferencesStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include "core/model/JsonReader.h"

namespace velkor {
namespace {

using Json = nlohmann::ordered_json;
using Values = JsonPreferencesStore::Values;
using Loaded = JsonPreferencesStore::Loaded;

// Texts at least this long are kept as the bytes read, for readers of long lists; their values
// hold a null text until someone reads them as text (a stored text is never null).
constexpr std::size_t kUtf8KeptFrom = 4096;
using Utf8Texts = QHash<QString, QByteArray>;

// Format 1 holds every value inline; format 2 adds "files", which names for long texts the file of
// their own that holds their UTF-8 bytes, so that changing one rewrites that file and a small main
// file, never the other long texts. Older versions refuse format 2 rather than misread it.
constexpr int kFormat = 1;
constexpr int kFormatWithFiles = 2;
// Section names of the file, one per kind, in the variant's order.
const char* const kSections[] = {"texts", "integers", "reals", "bools", "textLists"};
const char kFilesSection[] = "files";
// Texts from this many UTF-8 bytes on are kept in files of their own.
constexpr qsizetype kOwnFileFrom = 64 * 1024;
// A value file nobody names that is older than this is left over from a cut-off save.
constexpr int kLeftoverAgeSeconds = 600;
using Files = QHash<QString, QString>;

// File work runs on its own thread so that it never waits behind key derivations.
QThreadPool& ioPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

Error fileError(const QString& path, const QString& what)
{
    return makeError(ErrorKind::Io, QStringLiteral("Preferences file %1: %2").arg(path, what));
}

// One member of a section as read: a scalar or list as a small tree, a text as its QString, a
// long text as where its bytes were unescaped to in the file's buffer.
struct Entry
{
    QString key;
    Json value; // set unless the member is a text
    bool isText = false;
    QString text;
    qsizetype utf8Offset = -1;
    qsizetype utf8Size = 0;
};

struct Section
{
    bool present = false;
    bool isObject = false;
    std::vector<Entry> entries; // in first-seen order; of duplicate keys the last value wins
    QHash<QString, std::size_t> index;
};

// Reads the file's object member by member rather than as one tree, with the verdicts a tree
// gives (the last of duplicate keys wins, in the place of the first). The texts of the texts
// section are unescaped in place into the front of bytes: the first long text then becomes the
// buffer itself, no copy.
Result<Loaded> parseValues(const QString& path, QByteArray& bytes)
{
    auto notObject = [&path] {
        return makeError(ErrorKind::Format,
                         QStringLiteral("Preferences file %1 is not a JSON object").arg(path));
    };
    char* const data = bytes.data();
    JsonReader reader(data, data + bytes.size());
    if (!reader.enterObject())
        return notObject();
    std::optional<Json> format;
    std::optional<Json> files;
    Section sections[std::size(kSections)];
    char* kept = data; // the end of the long texts unescaped so far
    bool firstMember = true;
    std::string_view name;
    while (reader.nextMember(firstMember, name)) {
        if (name == "format") {
            Json f;
            if (!reader.readValue(f, 1))
                return notObject();
            format = std::move(f);
            continue;
        }
        if (name == kFilesSection) {
            Json f;
            if (!reader.readValue(f, 1))
                return notObject();
            files = std::move(f);
            continue;
        }
        const auto kind =
            std::size_t(std::find(std::begin(kSections), std::end(kSections), name) - std::begin(kSections));
        if (kind == std::size(kSections)) {
            if (!reader.skipValue(1))
                return notObject();
            continue;
        }
        Section& section = sections[kind];
        section = Section();
        section.present = true;
        if (!reader.atObject()) {
            if (!reader.skipValue(1))
                return notObject();
            continue;
        }
        reader.enterObject();
        section.isObject = true;
        bool firstEntry = true;
        std::string_view entryKey;
        while (reader.nextMember(firstEntry, entryKey)) {
            // Before the value: unescaping in place may overwrite the name.
            QString key = QString::fromUtf8(entryKey.data(), qsizetype(entryKey.size()));
            auto at = section.index.constFind(key);
            if (at == section.index.constEnd()) {
                at = section.index.insert(key, section.entries.size());
                section.entries.emplace_back();
            }
            Entry& entry = section.entries[*at];
            entry = Entry();
            entry.key = std::move(key);
            if (kind == 0 && reader.atText()) {
                std::size_t size = 0;
                if (!reader.readTextInPlace(kept, size))
                    return notObject();
                entry.isText = true;
                if (size >= kUtf8KeptFrom) {
                    entry.utf8Offset = kept - data;
                    entry.utf8Size = qsizetype(size);
                    kept += size;
                } else {
                    entry.text = QString::fromUtf8(kept, qsizetype(size));
                }
            } else if (!reader.readValue(entry.value, 2)) {
                return notObject();
            }
        }
        if (reader.failed())
            return notObject();
    }
    if (!reader.finish())
        return notObject();
    if (!format || !format->is_number_integer() ||
        (format->get<int>() != kFormat && format->get<int>() != kFormatWithFiles))
        return makeError(ErrorKind::Format,
                         QStringLiteral("Preferences file %1 has an unknown format").arg(path));

    Loaded loaded;
    Values& values = loaded.values;
    auto malformed = [&path](const QString& key) {
        return makeError(ErrorKind::Format,
                         QStringLiteral("Preferences file %1: malformed entry \"%2\"").arg(path, key));
    };
    const Entry* ownsBuffer = nullptr;
    for (std::size_t kind = 0; kind < std::size(kSections); ++kind) {
        const Section& section = sections[kind];
        if (!section.present)
            continue;
        if (!section.isObject)
            return malformed(QString::fromLatin1(kSections[kind]));
        for (const Entry& entry : section.entries) {
            const QString& key = entry.key;
            const Json& v = entry.value;
            std::optional<PreferenceValue> value;
            switch (kind) {
            case 0:
                if (entry.isText && entry.utf8Offset >= 0) {
                    value = QString();
                    if (entry.utf8Offset == 0)
                        ownsBuffer = &entry;
                    else
                        loaded.utf8Texts.insert(key, QByteArray(data + entry.utf8Offset, entry.utf8Size));
                } else if (entry.isText) {
                    value = entry.text;
                }
                break;
            case 1:
                if (v.is_number_integer() && !v.is_number_unsigned())
                    value = v.get<qint64>();
                else if (v.is_number_unsigned() && v.get<std::uint64_t>() <= INT64_MAX)
                    value = v.get<qint64>();
                break;
            case 2:
                if (v.is_number())
                    value = v.get<double>();
                break;
            case 3:
                if (v.is_boolean())
                    value = v.get<bool>();
                break;
            default:
                if (v.is_array()) {
                    QStringList list;
                    for (const Json& e : v) {
                        if (!e.is_string())
                            return malformed(key);
                        list.append(QString::fromStdString(e.get<std::string>()));
                    }
                    value = list;
                }
                break;
            }
            if (!value || values.contains(key))
                return malformed(key);
            values.insert(key, *value);
        }
    }
    // Only format 2 names value files; format 1 never did, and a reader of it skips the member.
    if (files && format->get<int>() == kFormatWithFiles) {
        if (!files->is_object())
            return malformed(QString::fromLatin1(kFilesSection));
        for (auto it = files->begin(); it != files->end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (!it->is_string() || values.contains(key))
                return malformed(key);
            const QString file = QString::fromStdString(it->get<std::string>());
            if (!JsonPreferencesStore::isValueFileName(file))
                return malformed(key);
            values.insert(key, QString());
            loaded.files.insert(key, file);
        }
    }
    // Last, as the others were copied out of the buffer first.
    if (ownsBuffer) {
        bytes.truncate(ownsBuffer->utf8Size);
        loaded.utf8Texts.insert(ownsBuffer->key, std::move(bytes));
    }
    return loaded;
}

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), as the JSON texts are.
bool validUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* const end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: vault lists are nearly all ASCII.
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n = 0;
        unsigned cp = 0;
        unsigned min = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (end - p <= n)
            return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

QString valuesFolder(const QString& path)
{
    return QFileInfo(path).dir().filePath(JsonPreferencesStore::valuesFolderName());
}

// Files of the values folder that nothing names and that no save under way can still be writing.
void removeLeftovers(const QString& path, const Files& named)
{
    QDir folder(valuesFolder(path));
    if (!folder.exists())
        return;
    QSet<QString> keep;
    for (const QString& name : named)
        keep.insert(name);
    const QDateTime cutOff = QDateTime::currentDateTimeUtc().addSecs(-kLeftoverAgeSeconds);
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const bool ours = JsonPreferencesStore::isValueFileName(info.fileName()) ||
                          info.fileName().contains(QLatin1String(".value."));
        if (ours && !keep.contains(info.fileName()) && info.lastModified() < cutOff)
            QFile::remove(info.filePath());
    }
}

Result<Loaded> readFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return Loaded();
    if (!file.open(QIODevice::ReadOnly))
        return fileError(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fileError(path, file.errorString());
    Result<Loaded> loaded = JsonPreferencesStore::parseFile(path, bytes);
    if (!loaded)
        return loaded;
    // A value file that is missing or unreadable fails the whole read, as a broken main file does,
    // so that nothing is saved over what is left.
    const QDir folder(valuesFolder(path));
    for (auto it = loaded->files.cbegin(); it != loaded->files.cend(); ++it) {
        const QString filePath = folder.filePath(it.value());
        QFile value(filePath);
        if (!value.open(QIODevice::ReadOnly))
            return fileError(
                path, QStringLiteral("value \"%1\" in %2: %3").arg(it.key(), filePath, value.errorString()));
        QByteArray text = value.readAll();
        if (value.error() != QFileDevice::NoError)
            return fileError(
                path, QStringLiteral("value \"%1\" in %2: %3").arg(it.key(), filePath, value.errorString()));
        if (!validUtf8(text))
            return makeError(
                ErrorKind::Format,
                QStringLiteral("Preferences file %1: malformed entry \"%2\"").arg(path, it.key()));
        loaded->utf8Texts.insert(it.key(), std::move(text));
    }
    removeLeftovers(path, loaded->files);
    return loaded;
}

// A new name for key's value file: the key made safe, and random, so that a save never writes over
// a file the main file on disk still names.
QString newValueFileName(const QString& key)
{
    QString safe;
    for (const QChar c : key.left(64))
        safe.append(c.isLetterOrNumber() && c.unicode() < 0x80 ? c : QLatin1Char('_'));
    if (safe.isEmpty())
        safe = QStringLiteral("value");
    const quint64 random = QRandomGenerator::system()->generate64();
    return safe + QLatin1Char('-') + QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0')) +
           QStringLiteral(".value");
}

Result<void> writeOwnerOnly(const QString& path, const QByteArray& bytes, const QString& errorPath)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fileError(errorPath, file.errorString());
    // The file holds the vault: readable by its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return fileError(errorPath, file.errorString());
    }
    if (!file.commit())
        return fileError(errorPath, file.errorString());
    return {};
}

Result<void> makePrivateFolder(const QDir& dir, const QString& errorPath)
{
    if (dir.exists())
        return {};
    if (!dir.mkpath(QStringLiteral(".")))
        return fileError(errorPath, QStringLiteral("cannot create the folder %1").arg(dir.path()));
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return {};
}

// What a save leaves on disk: the main file's bytes and the value files it names.
struct Serialised
{
    QByteArray main;
    Files files;                                    // every value file the main file names
    QList<std::pair<QString, QByteArray>> newFiles; // those to write, with their bytes
};

// Long texts go to files of their own: a text whose key no change touched keeps the file it has,
// so only the changed ones are written.
Serialised serialise(const Values& values, const Utf8Texts& utf8Texts, const Files& committedFiles,
                     const QSet<QString>& changedKeys)
{
    Serialised out;
    Json root = Json::object();
    Json sections[std::size(kSections)];
    for (Json& s : sections)
        s = Json::object();
    Json files = Json::object();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const std::string key = it.key().toStdString();
        const PreferenceValue& v = it.value();
        Json& section = sections[v.index()];
        if (const auto* text = std::get_if<QString>(&v)) {
            const auto kept = committedFiles.constFind(it.key());
            if (kept != committedFiles.constEnd() && !changedKeys.contains(it.key())) {
                out.files.insert(it.key(), *kept);
                files[key] = kept->toStdString();
                continue;
            }
            QByteArray bytes = text->isNull() ? utf8Texts.value(it.key()) : text->toUtf8();
            if (bytes.size() >= kOwnFileFrom) {
                const QString name = newValueFileName(it.key());
                out.files.insert(it.key(), name);
                files[key] = name.toStdString();
                out.newFiles.append({name, std::move(bytes)});
            } else {
                section[key] = bytes.toStdString();
            }
        } else if (const auto* integer = std::get_if<qint64>(&v)) {
            section[key] = *integer;
        } else if (const auto* real = std::get_if<double>(&v)) {
            section[key] = *real;
        } else if (const auto* flag = std::get_if<bool>(&v)) {
            section[key] = *flag;
        } else {
            Json list = Json::array();
            for (const QString& e : std::get<QStringList>(v))
                list.push_back(e.toStdString());
            section[key] = std::move(list);
        }
    }
    // Without value files the file is the format 1 that older versions read.
    root["format"] = out.files.isEmpty() ? kFormat : kFormatWithFiles;
    for (std::size_t i = 0; i < std::size(kSections); ++i)
        root[kSections[i]] = std::move(sections[i]);
    if (!out.files.isEmpty())
        root[kFilesSection] = std::move(files);
    out.main = QByteArray::fromStdString(root.dump(-1, ' ', false, Json::error_handler_t::replace));
    return out;
}

// The value files first, each complete on disk before the main file that names them replaces the
// old one (QSaveFile syncs before its rename): a save cut off anywhere leaves the old main file
// with the files it names, or the new one with its files. Files no longer named go afterwards.
Result<Files> writeFile(const QString& path, const Values& values, const Utf8Texts& utf8Texts,
                        const Files& committedFiles, const QSet<QString>& changedKeys)
{
    const QFileInfo info(path);
    if (Result<void> made = makePrivateFolder(info.dir(), path); !made)
        return made.error();
    const Serialised out = serialise(values, utf8Texts, committedFiles, changedKeys);
    const QDir folder(valuesFolder(path));
    if (!out.newFiles.isEmpty()) {
        if (Result<void> made = makePrivateFolder(folder, path); !made)
            return made.error();
    }
    auto removeNew = [&](qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            QFile::remove(folder.filePath(out.newFiles[i].first));
    };
    for (qsizetype i = 0; i < out.newFiles.size(); ++i) {
        Result<void> written =
            writeOwnerOnly(folder.filePath(out.newFiles[i].first), out.newFiles[i].second, path);
        if (!written) {
            removeNew(i);
            return written.error();
        }
    }
    if (Result<void> written = writeOwnerOnly(path, out.main, path); !written) {
        removeNew(out.newFiles.size());
        return written.error();
    }
    for (auto it = committedFiles.cbegin(); it != committedFiles.cend(); ++it) {
        if (out.files.value(it.key()) != it.value())
            QFile::remove(folder.filePath(it.value()));
    }
    return out.files;
}

// Equal values, telling a long text not yet read (null) from an empty one, as Qt does not.
bool sameValues(const Values& a, const Values& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || i.value() != j.value())
            return false;
        const auto* text = std::get_if<QString>(&i.value());
        if (text && text->isNull() != std::get<QString>(j.value()).isNull())
            return false;
    }
    return true;
}

void applyChanges(Values& values, const QList<PreferenceChange>& changes)
{
    for (const PreferenceChange& change : changes) {
        if (change.value)
            values.insert(change.key, *change.value);
        else
            values.remove(change.key);
    }
}

} // namespace

Result<Loaded> JsonPreferencesStore::parseFile(const QString& path, QByteArray& bytes)
{
    return parseValues(path, bytes);
}

bool JsonPreferencesStore::isValueFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]{1,64}-[0-9a-f]{16}\\.value$"));
    return pattern.match(name).hasMatch();
}

QString JsonPreferencesStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

JsonPreferencesStore::JsonPreferencesStore(QString folder, QObject* parent)
    : QObject(parent), m_path(QDir(folder).filePath(fileName()))
{
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &JsonPreferencesStore::flushNow);
}

JsonPreferencesStore::~JsonPreferencesStore()
{
    flushNow();
}

// Runs done(result) from the event loop, never from inside this call (a watcher's signal is
// posted even when the future has already finished), and not at all once the store is gone.
template<typename T, typename Done>
void JsonPreferencesStore::whenFinished(const QFuture<T>& future, Done done)
{
    auto* watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(future);
}

// The long texts of one read of the file, handed to whoever asked as soon as the reading thread
// has them; never changed once read.
struct JsonPreferencesStore::EarlyTexts
{
    using Promise = QPromise<std::optional<QByteArray>>;

    std::mutex mutex;
    bool read = false;
    QHash<QString, QByteArray> texts;
    QList<std::pair<QString, std::shared_ptr<Promise>>> waiting;

    std::optional<QByteArray> find(const QString& key) const
    {
        const auto it = texts.constFind(key);
        return it == texts.constEnd() ? std::optional<QByteArray>() : std::optional<QByteArray>(*it);
    }
    QFuture<std::optional<QByteArray>> request(const QString& key)
    {
        const std::lock_guard lock(mutex);
        if (read)
            return QtFuture::makeReadyFuture(find(key));
        auto promise = std::make_shared<Promise>();
        promise->start();
        waiting.append({key, promise});
        return promise->future();
    }
    void deliver(QHash<QString, QByteArray> read_)
    {
        QList<std::pair<QString, std::shared_ptr<Promise>>> ready;
        {
            const std::lock_guard lock(mutex);
            texts = std::move(read_);
            read = true;
            ready = std::exchange(waiting, {});
        }
        for (const auto& [key, promise] : ready) {
            promise->addResult(find(key));
            promise->finish();
        }
    }
};

QFuture<std::optional<QByteArray>> JsonPreferencesStore::storedTextUtf8Early(const QString& key)
{
    if (m_committed) {
        const auto raw = m_utf8Texts.constFind(key);
        return QtFuture::makeReadyFuture(raw == m_utf8Texts.constEnd() ? std::optional<QByteArray>()
                                                                       : std::optional<QByteArray>(*raw));
    }
    startLoad();
    return m_early->request(key);
}

void JsonPreferencesStore::preload()
{
    if (!m_committed)
        startLoad();
}

QCoro::Task<Result<void>> JsonPreferencesStore::ensureLoaded()
{
    if (m_committed)
        co_return {};
    startLoad();
    QFuture<Result<void>> loaded = m_loaded->future();
    co_return co_await loaded;
}

void JsonPreferencesStore::startLoad()
{
    if (m_loaded)
        return;
    m_loaded = std::make_shared<QPromise<Result<void>>>();
    m_loaded->start();
    const quint64 generation = ++m_loadGeneration;
    m_early = std::make_shared<EarlyTexts>();
    m_loadFuture = QtConcurrent::run(&ioPool(), [path = m_path, early = m_early] {
        Result<Loaded> loaded = readFile(path);
        early->deliver(loaded ? loaded->utf8Texts : QHash<QString, QByteArray>());
        return loaded;
    });
    whenFinished(m_loadFuture, [this, generation](const Result<Loaded>& loaded) {
        if (m_loaded && generation == m_loadGeneration)
            finishLoad(loaded);
    });
}

// State changes happen here, once, in call order; the waiters only pick up the outcome.
void JsonPreferencesStore::finishLoad(const Result<Loaded>& values)
{
    std::shared_ptr<QPromise<Result<void>>> loaded = std::exchange(m_loaded, {});
    m_early.reset();
    ++m_loadGeneration;
    Result<void> outcome;
    if (values) {
        m_committed = values->values;
        m_view = *m_committed;
        m_utf8Texts = values->utf8Texts;
        m_committedUtf8 = values->utf8Texts;
        m_committedFiles = values->files;
        for (const Pending& p : m_queued) {
            applyChanges(m_view, p.changes);
            forgetUtf8(p.changes);
        }
    } else {
        // Nothing is kept of a failed read: the next call reads the file again.
        outcome = values.error();
        resolve(std::exchange(m_queued, {}), outcome);
    }
    loaded->addResult(outcome);
    loaded->finish();
    startSave();
}

QCoro::Task<Result<std::optional<PreferenceValue>>> JsonPreferencesStore::read(QString key)
{
    Result<void> loaded = co_await ensureLoaded();
    if (!loaded)
        co_return loaded.error();
    auto it = m_view.find(key);
    if (it == m_view.end())
        co_return std::optional<PreferenceValue>();
    if (const auto* text = std::get_if<QString>(&*it); text && text->isNull())
        *it = QString::fromUtf8(m_committedUtf8.value(key));
    co_return std::optional<PreferenceValue>(*it);
}

QCoro::Task<Result<void>> JsonPreferencesStore::apply(QList<PreferenceChange> changes)
{
    for (PreferenceChange& change : changes) {
        // A null text would read as the long text the file held.
        if (auto* text = change.value ? std::get_if<QString>(&*change.value) : nullptr;
            text && text->isNull())
            *text = QLatin1String("");
        const double* real = change.value ? std::get_if<double>(&*change.value) : nullptr;
        if (real && !std::isfinite(*real)) {
            co_return makeError(
                ErrorKind::Format,
                QStringLiteral("Preference \"%1\": %2 is not a finite number").arg(change.key).arg(*real));
        }
    }
    // The batch takes its place now, before any wait, so batches are stored in call order.
    auto done = std::make_shared<QPromise<Result<void>>>();
    done->start();
    QFuture<Result<void>> finished = done->future();
    if (m_committed) {
        applyChanges(m_view, changes);
        forgetUtf8(changes);
    }
    m_queued.append({std::move(changes), std::move(done)});
    if (!m_committed)
        startLoad();
    else if (!m_saveRunning)
        startSave();
    co_return co_await finished;
}

QCoro::Task<Result<std::optional<QByteArray>>> JsonPreferencesStore::readTextUtf8(QString key)
{
    Result<void> loaded = co_await ensureLoaded();
    if (!loaded)
        co_return loaded.error();
    auto raw = m_utf8Texts.constFind(key);
    if (raw != m_utf8Texts.constEnd())
        co_return std::optional<QByteArray>(*raw);
    co_return co_await PreferencesStore::readTextUtf8(std::move(key));
}

// A changed key no longer holds the bytes read (a change taken back later just reads slower).
void JsonPreferencesStore::forgetUtf8(const QList<PreferenceChange>& changes)
{
    for (const PreferenceChange& change : changes)
        m_utf8Texts.remove(change.key);
}

void JsonPreferencesStore::startSave()
{
    if (m_saveRunning || !m_committed || m_queued.isEmpty())
        return;
    m_inFlight = std::exchange(m_queued, {});
    m_saving = *m_committed;
    for (const Pending& p : m_inFlight)
        applyChanges(m_saving, p.changes);
    if (sameValues(m_saving, *m_committed)) {
        // Nothing would change on disk (start-up writes settings back as they were read).
        m_saving.clear();
        resolve(std::exchange(m_inFlight, {}), {});
        return;
    }
    m_saveRunning = true;
    const quint64 generation = ++m_saveGeneration;
    QSet<QString> changedKeys;
    for (const Pending& p : m_inFlight) {
        for (const PreferenceChange& change : p.changes)
            changedKeys.insert(change.key);
    }
    m_saveFuture = QtConcurrent::run(&ioPool(), writeFile, m_path, m_saving, m_committedUtf8,
                                     m_committedFiles, changedKeys);
    whenFinished(m_saveFuture, [this, generation](const Result<Files>& result) {
        // flushNow() may have finished this save already.
        if (m_saveRunning && generation == m_saveGeneration)
            finishSave(result);
    });
}

void JsonPreferencesStore::finishSave(const Result<Files>& saved)
{
    m_saveRunning = false;
    const Result<void> result = saved ? Result<void>() : Result<void>(saved.error());
    if (saved) {
        m_committed = m_saving;
        m_committedFiles = saved.value();
        // Bytes of long texts that a saved change replaced are no longer needed.
        for (auto it = m_committedUtf8.begin(); it != m_committedUtf8.end();) {
            const auto value = m_committed->constFind(it.key());
            const auto* text = value == m_committed->constEnd() ? nullptr : std::get_if<QString>(&*value);
            it = text && text->isNull() ? std::next(it) : m_committedUtf8.erase(it);
        }
    } else {
        // Take the failed changes back; what is still queued stays on top.
        m_view = *m_committed;
        for (const Pending& p : m_queued)
            applyChanges(m_view, p.changes);
    }
    m_saving.clear();
    resolve(std::exchange(m_inFlight, {}), result);
    startSave();
}

void JsonPreferencesStore::resolve(const QList<Pending>& batches, const Result<void>& result)
{
    for (const Pending& p : batches) {
        p.done->addResult(result);
        p.done->finish();
    }
}

QCoro::Task<void> JsonPreferencesStore::flush()
{
    QList<QFuture<Result<void>>> waits;
    for (const Pending& p : m_inFlight)
        waits.append(p.done->future());
    for (const Pending& p : m_queued)
        waits.append(p.done->future());
    for (QFuture<Result<void>>& f : waits)
        co_await f;
}

void JsonPreferencesStore::flushNow()
{
    if (m_loaded) {
        m_loadFuture.waitForFinished();
        finishLoad(m_loadFuture.result());
    }
    while (m_saveRunning) {
        m_saveFuture.waitForFinished();
        finishSave(m_saveFuture.result());
    }
}

} // namespace velkor

#include "platform/PreferencesFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

#include "core/model/JsonReader.h"

namespace velkor::preferencesFile {
namespace {

using Json = nlohmann::ordered_json;

// Texts at least this long are kept as the bytes read, for readers of long lists; their values
// hold a null text until someone reads them as text (a stored text is never null).
constexpr std::size_t kUtf8KeptFrom = 4096;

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

} // namespace

// Reads the file's object member by member rather than as one tree, with the verdicts a tree
// gives (the last of duplicate keys wins, in the place of the first). The texts of the texts
// section are unescaped in place into the front of bytes: the first long text then becomes the
// buffer itself, no copy.

Result<Loaded> parse(const QString& path, QByteArray& bytes)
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

namespace {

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

} // namespace

Result<Loaded> read(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return Loaded();
    if (!file.open(QIODevice::ReadOnly))
        return fileError(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fileError(path, file.errorString());
    Result<Loaded> loaded = parse(path, bytes);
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

namespace {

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
} // namespace

Result<Files> write(const QString& path, const Values& values, const Utf8Texts& utf8Texts,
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

} // namespace velkor::preferencesFile

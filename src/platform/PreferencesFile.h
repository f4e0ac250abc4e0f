#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include "core/Result.h"
#include "platform/JsonPreferencesStore.h"

// The preferences file on disk, apart from the store that schedules its reads and saves: the main
// file's format, and the value files beside it that hold the long texts.
namespace velkor::preferencesFile {

using Values = JsonPreferencesStore::Values;
using Loaded = JsonPreferencesStore::Loaded;
using Utf8Texts = QHash<QString, QByteArray>;
using Files = QHash<QString, QString>; // key to value file

// The contents of a main file read (path names it in messages); bytes is used as scratch space.
Result<Loaded> parse(const QString& path, QByteArray& bytes);
// The main file with the value files it names; no file at path reads as no values.
Result<Loaded> read(const QString& path);
// Writes values whole and gives the value files the new main file names.
Result<Files> write(const QString& path, const Values& values, const Utf8Texts& utf8Texts,
                    const Files& committedFiles, const QSet<QString>& changedKeys);

} // namespace velkor::preferencesFile

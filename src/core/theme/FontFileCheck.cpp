/*
 * Checks the structure of a font file before it is used and returns the first problem as a
 * sentence. The file's leading four bytes decide the path: a collection has each listed font
 * checked in turn, anything else is checked as a single font at offset 0. All multi-byte reads go
 * through a bounds-checked reader, so a truncated file gives a message and not a read past the
 * buffer.
 */
#include "core/theme/FontFileCheck.h"

#include <cstdint>

namespace velkor {

namespace {

// Packs four characters into the big-endian number that u32 reads, so tag("ttcf") is 0x74746366.
// The array type demands exactly four characters plus the terminator, which is why "CFF " keeps
// its trailing space.
constexpr std::uint32_t tag(const char (&t)[5])
{
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

// Big-endian reads that report a read past the end instead of making one.
struct Reader
{
    // Only a reference, so the byte array must outlive the reader.
    const QByteArray& bytes;

    std::optional<std::uint32_t> u32(qint64 at) const
    {
        // The position is 64-bit, so adding 4 to a large 32-bit file offset cannot wrap.
        if (at < 0 || at + 4 > bytes.size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + at;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
               std::uint32_t(p[3]);
    }
    std::optional<std::uint16_t> u16(qint64 at) const
    {
        if (at < 0 || at + 2 > bytes.size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + at;
        return std::uint16_t(std::uint16_t(p[0]) << 8 | p[1]);
    }
};

constexpr std::uint32_t trueTypeVersion = 0x00010000;
// These limits bound the work a file can ask for, since both counts come from the file itself.
constexpr int maxTables = 512;
constexpr std::uint32_t maxFonts = 1024;

QString damaged(const QString& why)
{
    return QStringLiteral("The font file is damaged: ") + why + QLatin1Char('.');
}

bool isFontSignature(std::uint32_t signature)
{
    return signature == trueTypeVersion || signature == tag("true") || signature == tag("OTTO");
}

// One font's table directory, which starts at `at` (table offsets count from the file's start).
std::optional<QString> directoryProblem(const Reader& r, qint64 at)
{
    const std::optional<std::uint32_t> signature = r.u32(at);
    const std::optional<std::uint16_t> count = r.u16(at + 4);
    if (!signature || !count)
        return damaged(QStringLiteral("its table directory is cut short"));
    if (!isFontSignature(*signature))
        return QStringLiteral("This file is not a TrueType or OpenType font.");
    if (*count == 0 || *count > maxTables)
        return damaged(QStringLiteral("its table directory lists %1 tables").arg(*count));
    // A directory is a 12-byte header plus 16 bytes per table: 10 tables at offset 0 need 172
    // bytes. Testing the whole size once keeps the record reads below inside the file.
    if (at + 12 + qint64(*count) * 16 > r.bytes.size())
        return damaged(QStringLiteral("its table directory is cut short"));
    bool characterMap = false, names = false, outlines = false;
    for (int i = 0; i < *count; ++i) {
        const qint64 record = at + 12 + qint64(i) * 16;
        const std::optional<std::uint32_t> name = r.u32(record);
        const std::optional<std::uint32_t> offset = r.u32(record + 8);
        const std::optional<std::uint32_t> length = r.u32(record + 12);
        if (!name || !offset || !length)
            return damaged(QStringLiteral("its table directory is cut short"));
        // The sum is taken in 64 bits; in 32 bits, offset 0xFFFFFFFF with length 1 would wrap to 0
        // and pass.
        if (qint64(*offset) + qint64(*length) > r.bytes.size())
            return damaged(QStringLiteral("a table reaches past the end of the file"));
        characterMap = characterMap || *name == tag("cmap");
        names = names || *name == tag("name");
        // One of these is enough. The last three hold bitmap glyphs, so a font without vector
        // outlines also passes.
        outlines = outlines || *name == tag("glyf") || *name == tag("CFF ") || *name == tag("CFF2") ||
                   *name == tag("CBDT") || *name == tag("EBDT") || *name == tag("sbix");
    }
    if (!characterMap)
        return damaged(QStringLiteral("it has no character map"));
    if (!names)
        return damaged(QStringLiteral("it has no name table"));
    if (!outlines)
        return damaged(QStringLiteral("it has no glyphs"));
    return std::nullopt;
}

} // namespace

std::optional<QString> fontFileProblem(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("The font file is empty.");
    // A file of exactly the limit passes. The message spells the limit out, so it must change
    // together with maxFontFileBytes.
    if (bytes.size() > maxFontFileBytes)
        return QStringLiteral("The font file is larger than 64 MB.");
    const Reader r{bytes};
    // Fewer than four bytes cannot hold a signature, so such a file is reported as no font.
    const std::optional<std::uint32_t> signature = r.u32(0);
    if (!signature)
        return QStringLiteral("This file is not a TrueType or OpenType font.");
    if (*signature != tag("ttcf"))
        return directoryProblem(r, 0);
    // A collection: every font it names must hold.
    const std::optional<std::uint32_t> fonts = r.u32(8);
    if (!fonts)
        return damaged(QStringLiteral("its list of fonts is cut short"));
    if (*fonts == 0 || *fonts > maxFonts)
        return damaged(QStringLiteral("it lists %1 fonts").arg(*fonts));
    for (std::uint32_t i = 0; i < *fonts; ++i) {
        // Offsets follow the 12-byte collection header, four bytes each, so the third font's
        // offset is read at byte 20.
        const std::optional<std::uint32_t> offset = r.u32(12 + qint64(i) * 4);
        if (!offset)
            return damaged(QStringLiteral("its list of fonts is cut short"));
        // The first bad font rejects the whole collection.
        if (std::optional<QString> problem = directoryProblem(r, *offset))
            return problem;
    }
    return std::nullopt;
}

} // namespace velkor

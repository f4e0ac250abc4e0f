/*
 * Turns font files chosen by path into registered font families, remembered in one registry for
 * the run. A load checks the path, the size and the bytes before the toolkit gets them, then
 * records the toolkit's id and family under a name built from the prefix and the path. The
 * terminal check looks that name up in the same registry, so a font has to be loaded before its
 * name leads to the toolkit's family.
 */
#include "widgets/CustomFonts.h"

#include <cmath>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>

#include "core/theme/FontFileCheck.h"

namespace velkor {

namespace {

struct Registered
{
    int id = -1;
    // SHA-256 of the file's bytes, which tells an unchanged file from a new one at the same path.
    QByteArray digest;
    QString toolkitFamily;
};

// By the app's family name; UI thread only.
QHash<QString, Registered>& registry()
{
    static QHash<QString, Registered> fonts;
    return fonts;
}

CustomFonts::Loaded refused(QString problem)
{
    return {std::nullopt, std::move(problem)};
}

} // namespace

CustomFonts::Loaded CustomFonts::loadFontFamily(const QString& path, const QString& prefix)
{
    const QString p = path.trimmed();
    if (p.isEmpty())
        return {};
    const QFileInfo info(p);
    if (!info.exists())
        return refused(QStringLiteral("No font file was found at this path."));
    if (!info.isFile())
        return refused(QStringLiteral("This path is a folder, not a font file."));
    if (info.size() > maxFontFileBytes)
        return refused(QStringLiteral("The font file is larger than 64 MB."));
    QFile file(p);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("The font file cannot be read: ") + file.errorString() +
                       QLatin1Char('.'));
    // The read stops one byte past the limit, so a file that grew after the size check is not
    // pulled into memory whole.
    const QByteArray bytes = file.read(maxFontFileBytes + 1);
    if (std::optional<QString> problem = fontFileProblem(bytes))
        return refused(*problem);

    // The seed is fixed at 0, so the same trimmed path gives the same name. The path is hashed as
    // written: two spellings of one file give two names.
    const QString family = prefix + QLatin1Char('_') + QString::number(qHash(p, 0));
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    QHash<QString, Registered>& fonts = registry();
    if (const auto known = fonts.constFind(family); known != fonts.cend() && known->digest == digest)
        return {family, QString()};
    // The file at this path changed since it was registered: the new one takes the name.
    if (const auto old = fonts.find(family); old != fonts.end()) {
        // The old entry goes first, substitution included: insertSubstitution adds to a name's
        // list, so the former family would otherwise stay ahead of the new one.
        QFontDatabase::removeApplicationFont(old->id);
        QFont::removeSubstitutions(family);
        fonts.erase(old);
    }
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty() || families.first().trimmed().isEmpty()) {
        // A font that registered without a usable family name is taken out again, since no
        // registry entry would hold its id for a later removal.
        if (id >= 0)
            QFontDatabase::removeApplicationFont(id);
        return refused(QStringLiteral("The font engine could not load this file."));
    }
    fonts.insert(family, Registered{id, digest, families.first()});
    QFont::insertSubstitution(family, families.first());
    return {family, QString()};
}

QString CustomFonts::terminalFontProblem(const QString& family)
{
    QFont font;
    font.setFamilies({toolkitFamily(family)});
    font.setPixelSize(20);
    font.setKerning(false);
    // Drawn as the terminal draws it: a letter that leaves no ink means outlines the engine cannot
    // render, though it registered the file.
    QImage ink(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without this fill, leftover alpha would count as ink.
    ink.fill(Qt::transparent);
    {
        QPainter painter(&ink);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(4, 30), QStringLiteral("M"));
    }
    bool drawn = false;
    for (int y = 0; y < ink.height() && !drawn; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(ink.constScanLine(y));
        for (int x = 0; x < ink.width() && !drawn; ++x)
            drawn = qAlpha(row[x]) != 0;
    }
    if (!drawn)
        return QStringLiteral("The font engine loaded this file but draws no letters with it; pick another "
                              "font file.");
    const QFontMetricsF metrics(font);
    // The width of M stands for the terminal's cell, and each sample character may differ from it
    // by at most half a pixel. With a cell of 12, an "i" of 5.5 is off by 6.5 and the font is
    // refused.
    const double cell = metrics.horizontalAdvance(QLatin1Char('M'));
    for (const QChar c : QStringLiteral("il.W0 _")) {
        if (std::abs(metrics.horizontalAdvance(c) - cell) > 0.5)
            return QStringLiteral("This font is proportional: its letters differ in width, so the terminal's "
                                  "columns would not line up. Pick a monospaced font.");
    }
    return {};
}

QString CustomFonts::toolkitFamily(const QString& family)
{
    const auto found = registry().constFind(family);
    return found == registry().cend() ? family : found->toolkitFamily;
}

} // namespace velkor

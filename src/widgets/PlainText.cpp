/*
 * Turns text into a form that widgets draw literally: HTML escaping for tooltips, visible symbols
 * for control characters elsewhere. visibleText and visibleMultilineText both go through shown and
 * differ only in whether line feeds and tabs survive.
 */
#include "widgets/PlainText.h"

namespace velkor {

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString escaped = text.toHtmlEscaped();
    // Has to follow the escaping, which would otherwise turn the added tags into visible text.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style='white-space:pre'>") + escaped + QStringLiteral("</p>");
}

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

QString shown(const QString& text, bool keepLines)
{
    qsizetype first = 0;
    while (first < text.size() && !isControl(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text; // the common case: nothing to replace, no copy
    QString out;
    out.reserve(text.size() + 8);
    out.append(QStringView(text).left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isControl(c) || (keepLines && (c == u'\n' || c == u'\t')))
            out.append(QChar(c));
        else if (c < 0x20)
            out.append(QChar(char16_t(0x2400 + c)));
        else if (c == 0x7F)
            out.append(QChar(char16_t(0x2421)));
        else
            out.append(QStringLiteral("\\u") +
                       QStringLiteral("%1").arg(unsigned(c), 4, 16, QLatin1Char('0')).toUpper());
    }
    return out;
}

} // namespace

QString visibleText(const QString& text)
{
    return shown(text, false);
}

QString visibleMultilineText(const QString& text)
{
    return shown(text, true);
}

} // namespace velkor

/*
 * Supplies two helpers for dropping files onto a widget: a styled overlay that is left to the
 * caller to place and show, and a filter that turns a drop's URLs into local paths.
 */
#include "files/DropHint.h"

#include <QLabel>
#include <QMimeData>
#include <QUrl>

namespace velkor {

QLabel* makeDropHint(QWidget* parent)
{
    auto* hint = new QLabel(QStringLiteral("Drop files or folders to upload"), parent);
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint->setStyleSheet(
        QStringLiteral("background: rgba(25, 118, 210, 40); border: 2px dashed palette(highlight); "
                       "border-radius: 12px; font-weight: bold;"));
    hint->hide();
    return hint;
}

QStringList droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        // A URL that is not local becomes an empty path, so the one blank test below drops both
        // kinds; a kept path is not trimmed.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!path.trimmed().isEmpty())
            paths.append(path);
    }
    return paths;
}

} // namespace velkor

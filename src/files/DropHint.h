#pragma once

#include <QStringList>

class QLabel;
class QMimeData;
class QWidget;

namespace velkor {

// The overlay laid over a drop target while files are dragged over it ("Drop files or folders to
// upload"); hidden at first, and it lets the pointer through.
QLabel* makeDropHint(QWidget* parent);

// The local paths of a drop; other URLs and blank paths are left out.
QStringList droppedPaths(const QMimeData* data);

} // namespace velkor

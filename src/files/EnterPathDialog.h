#pragma once

#include <optional>

#include <QString>
#include <qcorotask.h>

class QWidget;

namespace velkor {

// The "Enter path" prompt with `start` filled in: the typed path trimmed, or none when the user
// cancels or leaves it blank.
QCoro::Task<std::optional<QString>> showEnterPathDialog(QWidget* parent, QString start);

} // namespace velkor

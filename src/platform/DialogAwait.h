#pragma once

#include <QDialog>
#include <qcorotask.h>

namespace velkor {

// Opens the dialog with open() (never a nested event loop) and waits until it finishes; gives its
// result code, or QDialog::Rejected when the dialog was destroyed first (with its parent). The
// dialog stays alive: the caller reads its answer and then deletes it.
QCoro::Task<int> openAndWait(QDialog* dialog);

} // namespace velkor

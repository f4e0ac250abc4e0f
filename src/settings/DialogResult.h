#pragma once

#include <QDialog>
#include <qcorotask.h>

namespace velkor {

// Opens the dialog (open(), never a nested event loop) and waits until it finishes; a dialog
// destroyed before that (its parent went) answers Rejected.
QCoro::Task<int> openAndWait(QDialog* dialog);

} // namespace velkor

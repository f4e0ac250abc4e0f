#pragma once

#include <QString>

#include "widgets/theme/ApplyAppTheme.h"

class QLabel;
class QWidget;

namespace velkor {

// A label whose text is never taken for markup, for text that may come from the user or a server.
QLabel* plainTextLabel(const QString& text = {}, QWidget* parent = nullptr);
// The same, wrapping, in the given text role.
QLabel* plainLabel(const QString& text, QWidget* parent, TextRole role = TextRole::Body);

} // namespace velkor

/*
 * Creates labels fixed to plain text, because a QLabel left at its default format guesses from the
 * content whether to render rich text.
 */
#include "widgets/PlainLabel.h"

#include <QLabel>

namespace velkor {

QLabel* plainTextLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* plainLabel(const QString& text, QWidget* parent, TextRole role)
{
    QLabel* label = plainTextLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

} // namespace velkor

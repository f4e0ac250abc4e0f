/*
 * Wraps a ColorPicker in a modal dialog with a headline and a button, and passes the picker's
 * changes straight on to its own signal.
 */
#include "widgets/ColorPickerDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/ColorPicker.h"
#include "widgets/DialogChrome.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

ColorPickerDialog::ColorPickerDialog(const QString& label, QColor initial, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    QLabel* headline = addDialogHeadline(this, QStringLiteral("Pick a color for ") + label);

    m_picker = new ColorPicker(initial, this);
    connect(m_picker, &ColorPicker::colorChanged, this, &ColorPickerDialog::colorChanged);

    m_close = new QPushButton(QStringLiteral("Close"), this);
    setButtonKind(m_close, ButtonKind::Text);
    // With autoDefault off and no default button set, Return pressed elsewhere in the dialog does
    // not trigger Close.
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(headline);
    layout->addWidget(m_picker);
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so the user cannot resize it and it follows
    // changes in its content.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace velkor

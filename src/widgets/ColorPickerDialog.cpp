#include "widgets/ColorPickerDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/ColorPicker.h"
#include "widgets/PlainText.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

ColorPickerDialog::ColorPickerDialog(const QString& label, QColor initial, QWidget* parent) : QDialog(parent)
{
    const QString title = QStringLiteral("Pick a color for ") + label;
    setWindowTitle(title);
    setModal(true);

    auto* headline = new QLabel(visibleText(title), this);
    headline->setTextFormat(Qt::PlainText);
    QFont headlineFont = headline->font();
    headlineFont.setPointSizeF(headlineFont.pointSizeF() * 1.25);
    headline->setFont(headlineFont);

    m_picker = new ColorPicker(initial, this);
    connect(m_picker, &ColorPicker::colorChanged, this, &ColorPickerDialog::colorChanged);

    m_close = new QPushButton(QStringLiteral("Close"), this);
    setButtonKind(m_close, ButtonKind::Text);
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
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace velkor

/*
 * Builds page titles and the rows that hold them. makePageHeader puts a label from makePageTitle
 * first in a new row and returns that row without a parent, so the caller has to add it to a
 * layout.
 */
#include "widgets/PageHeader.h"

#include <QHBoxLayout>
#include <QLabel>

namespace velkor {

QMargins pageContentMargins()
{
    return {24, 20, 24, 24};
}

QLabel* makePageTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("pageTitle"));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // Relative to the label's own font: 10 pt becomes 12.5 pt.
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QHBoxLayout* makePageHeader(const QString& title, QWidget* parent, QLabel** titleLabel)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* label = makePageTitle(title, parent);
    header->addWidget(label);
    header->addStretch(1);
    if (titleLabel)
        *titleLabel = label;
    return header;
}

} // namespace velkor

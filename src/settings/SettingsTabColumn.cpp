/*
 * Stacks sections in a body widget inside a scroll area; finish belongs after the last addSection,
 * since a section added later would land below the stretch.
 */
#include "settings/SettingsTabColumn.h"

#include <QVBoxLayout>

namespace velkor {

SettingsTabColumn::SettingsTabColumn(QWidget* parent) : QScrollArea(parent)
{
    // Lets the body follow the viewport's width, needed as there is no horizontal scroll bar.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("settingsTabBody"));
    body->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(body);
    m_layout->setContentsMargins(0, 16, 8, 16);
    m_layout->setSpacing(12);
    setWidget(body);
    viewport()->setAutoFillBackground(false);
}

void SettingsTabColumn::addSection(QWidget* section)
{
    m_layout->addWidget(section);
}

void SettingsTabColumn::insertSection(int index, QWidget* section)
{
    // A negative index appends, which after finish means below the stretch.
    m_layout->insertWidget(index, section);
}

void SettingsTabColumn::finish()
{
    m_layout->addStretch(1);
}

} // namespace velkor

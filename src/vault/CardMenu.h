#pragma once

#include <functional>

#include <QList>
#include <QString>

class QWidget;

namespace velkor {

class IconButton;

struct CardMenuEntry
{
    QString label;
    QString value;
};

// The actions button of a card: a round button with the actions icon whose menu lists the
// entries; choosing one calls onChosen with its value.
IconButton* makeCardMenuButton(QWidget* parent, const QString& toolTip, const QList<CardMenuEntry>& entries,
                               std::function<void(const QString& value)> onChosen);

} // namespace velkor

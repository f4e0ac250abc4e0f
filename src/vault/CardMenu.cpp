/*
 * Builds a card's actions button and turns a choice in its menu into a call with that entry's
 * value.
 */
#include "vault/CardMenu.h"

#include <QMenu>

#include "widgets/IconButton.h"

namespace velkor {

IconButton* makeCardMenuButton(QWidget* parent, const QString& toolTip, const QList<CardMenuEntry>& entries,
                               std::function<void(const QString& value)> onChosen)
{
    auto* button = new IconButton(AppIcons::actionsIcon, toolTip, parent);
    auto* menu = new QMenu(button);
    for (const CardMenuEntry& entry : entries) {
        QAction* action = menu->addAction(entry.label);
        action->setData(entry.value);
    }
    // With the button as context object, the connection and the callback it holds end when the
    // button is destroyed.
    QObject::connect(menu, &QMenu::triggered, button, [onChosen = std::move(onChosen)](QAction* action) {
        onChosen(action->data().toString());
    });
    button->setActionMenu(menu);
    return button;
}

} // namespace velkor

#pragma once

#include <functional>
#include <initializer_list>

#include <QList>
#include <QString>
#include <QWidget>

#include "vault/CardMenu.h"

namespace velkor {

class ElidedLabel;
class IconButton;
struct AppIcon;

// The content of a card that runs in the active session (a macro, a snippet): the icon, the name
// and an optional detail line, the run button and the actions menu. A press of the run button
// chooses "run", the menu its entry's value; the card that derives from it keeps its item.
class RunCardContent : public QWidget
{
public:
    RunCardContent(const AppIcon& icon, bool withDetail, const QString& menuToolTip,
                   const QList<CardMenuEntry>& menuEntries, std::function<void(const QString&)> onAction);

protected:
    // The run button is enabled while an SSH session is active; its tooltip says why not.
    void setCanRun(bool canRun);
    ElidedLabel* name() const { return m_name; }
    ElidedLabel* detail() const { return m_detail; }
    IconButton* menuButton() const { return m_menu; }

private:
    std::function<void(const QString&)> m_onAction;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_detail = nullptr;
    IconButton* m_run = nullptr;
    IconButton* m_menu = nullptr;
};

} // namespace velkor

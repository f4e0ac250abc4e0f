#pragma once

#include <functional>

#include <QWidget>

#include "widgets/theme/AppTheme.h"

class QAbstractButton;

namespace velkor {

class ElidedLabel;

// The bottom of the sidebar: who is signed in and where (a tap opens the account settings), or a
// "Sign in" button; an icon button of each in the compact rail.
class SidebarAccountFooter final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarAccountFooter)

public:
    static constexpr int compactButtonSize = 44;
    static constexpr int panelRadius = 12;

    SidebarAccountFooter(std::function<void()> onOpenAccount, std::function<void()> onSignIn,
                         QWidget* parent = nullptr);

    void setAccount(bool compact, bool signedIn, const QString& accountLabel, const QString& serverLabel);

    // The control shown now: the account panel, the "Sign in" button or a compact button.
    QWidget* control() const { return m_control; }
    // The two lines of the expanded account panel (null otherwise).
    ElidedLabel* accountLine() const { return m_accountLine; }
    ElidedLabel* serverLine() const { return m_serverLine; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void restyle();
    QWidget* buildAccountPanel();
    QWidget* buildCompactButton();

    std::function<void()> m_onOpenAccount;
    std::function<void()> m_onSignIn;
    bool m_compact = false;
    bool m_signedIn = false;
    bool m_built = false;
    AppTheme m_styledWith;
    QString m_accountLabel;
    QString m_serverLabel;
    QWidget* m_control = nullptr;
    ElidedLabel* m_accountLine = nullptr;
    ElidedLabel* m_serverLine = nullptr;
};

} // namespace velkor

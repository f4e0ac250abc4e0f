#pragma once

#include <functional>

#include <QWidget>

#include "app/SidebarSection.h"
#include "app/VaultSectionPages.h"

class QLabel;

namespace velkor {

class HomePageState;

// The page of a section, made when the section is first shown and kept; it redraws itself from the
// home state's signals. The pages of later issues replace the placeholders here.
QWidget* buildSectionPage(SidebarSection section, HomePageState& state, QWidget* parent);

// What the vault pages and the palette may ask of the workspace: opening a host.
VaultSessionHooks vaultSessionHooks(HomePageState& state);

// The page of the "Workspace" tab.
QWidget* buildWorkspaceView(HomePageState& state, QWidget* parent);

// A section's title and one line about what the home state holds for it (what is loaded, or why it
// failed to load) until the section's own page exists.
class SectionPlaceholder final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SectionPlaceholder)

public:
    SectionPlaceholder(const QString& title, std::function<QString()> status, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    // Reads the status again (connected to the signals of what it shows).
    void refresh();

private:
    std::function<QString()> m_statusText;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace velkor

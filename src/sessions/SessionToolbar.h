#pragma once

#include <functional>
#include <optional>

#include <QPushButton>
#include <QWidget>

#include "sessions/HostStats.h"
#include "widgets/AppIcons.h"

class QLabel;

namespace velkor {

class HostStatsBar;
struct AppTheme;

// What a toolbar button draws its text and icons with: the theme's colours on the app's surfaces;
// on a terminal card (surface given), colours that stand out against the card.
struct ToolbarColors
{
    QColor text;
    QColor icon;
};
ToolbarColors toolbarColors(const AppTheme& theme, const std::optional<QColor>& surface);

// A flat toolbar button: a leading icon, its text and, optionally, a trailing icon.
class ToolbarButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarButton)

public:
    ToolbarButton(const AppIcon& icon, const QString& text, std::optional<AppIcon> trailing,
                  QWidget* parent = nullptr);
    void setTrailingIcon(const AppIcon& icon);
    std::optional<AppIcon> trailingIcon() const { return m_trailing; }
    // The colour of what the button sits on, when it is not the theme's surface.
    void setSurface(const std::optional<QColor>& surface);
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintIcons();

    AppIcon m_icon;
    std::optional<AppIcon> m_trailing;
    QLabel* m_iconLabel;
    QLabel* m_textLabel;
    QLabel* m_trailingLabel;
    std::optional<QColor> m_surface;
};

// The row under a terminal session: the host statistics, then "Split", "Folder" and "Style".
class SessionToolbar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionToolbar)

public:
    struct Inputs
    {
        std::optional<HostStats> hostStats; // none hides the statistics
        QString terminalThemeId;
        bool showSplit = false;
        bool showFolder = false;
        bool folderOpen = false;
        std::optional<QColor> surface; // the terminal card's colour under the toolbar, if any
    };

    explicit SessionToolbar(QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);
    void setOnSelectTerminalTheme(std::function<void(const QString&)> callback)
    {
        m_onSelectTheme = std::move(callback);
    }
    void setOnSplit(std::function<void()> callback) { m_onSplit = std::move(callback); }
    void setOnToggleFolder(std::function<void()> callback) { m_onToggleFolder = std::move(callback); }

    HostStatsBar* statsBar() const { return m_stats; }
    ToolbarButton* splitButton() const { return m_split; }
    ToolbarButton* folderButton() const { return m_folder; }
    ToolbarButton* styleButton() const { return m_style; }

    // The "Style" menu: the presets by name in list order, the current one checked.
    void showTerminalThemeMenu();

private:
    HostStatsBar* m_stats;
    ToolbarButton* m_split;
    ToolbarButton* m_folder;
    ToolbarButton* m_style;
    Inputs m_inputs;
    std::function<void(const QString&)> m_onSelectTheme;
    std::function<void()> m_onSplit;
    std::function<void()> m_onToggleFolder;
};

} // namespace velkor

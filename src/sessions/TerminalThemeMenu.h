#pragma once

#include <QMenu>

namespace velkor {

// The "Style" menu's list of terminal theme presets: rows of 48 px, each an 18 px check column
// (the current preset's check mark), 8 px, then the preset's name, elided when it does not fit.
// The rows stay checkable actions, so keys and clicks pick them as in any menu.
class TerminalThemeMenu final : public QMenu
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalThemeMenu)

public:
    static constexpr int rowHeight = 48;
    static constexpr int checkSize = 18;
    static constexpr int checkGap = 8;
    static constexpr int sidePadding = 12;

    explicit TerminalThemeMenu(QWidget* parent = nullptr);

    // Where an entry's check mark and name are drawn, in the menu's coordinates.
    QRect checkRect(const QAction* action) const;
    QRect nameRect(const QAction* action) const;
    // The name as drawn: elided to its room.
    QString shownName(const QAction* action) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applySheet();
};

} // namespace velkor

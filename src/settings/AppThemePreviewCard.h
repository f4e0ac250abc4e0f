#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "core/theme/AppThemeStyle.h"
#include "core/theme/CustomAppTheme.h"

class QLabel;

namespace velkor {

class AppThemePreviewMock;

// One style in the theme picker: its label over a preview drawn in the style's own theme, framed
// 2 px in the current primary colour when selected; a tap chooses it.
class AppThemePreviewCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppThemePreviewCard)

public:
    static constexpr int cardWidth = 220;

    AppThemePreviewCard(AppThemeStyle style, std::function<void()> onTap, QWidget* parent = nullptr);

    // The custom theme is given only to the two custom styles' cards.
    void setState(bool selected, const std::optional<CustomAppTheme>& custom);

    AppThemeStyle style() const { return m_style; }
    bool isSelected() const { return m_selected; }
    AppThemePreviewMock* preview() const { return m_preview; }
    QLabel* label() const { return m_label; }
    // The frame around the preview: its width and colour as painted now.
    int frameWidth() const { return m_selected ? 2 : 1; }
    QColor frameColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AppThemeStyle m_style;
    std::function<void()> m_onTap;
    bool m_selected = false;
    bool m_hovered = false;
    std::optional<CustomAppTheme> m_custom;
    QLabel* m_label = nullptr;
    AppThemePreviewMock* m_preview = nullptr;
};

} // namespace velkor

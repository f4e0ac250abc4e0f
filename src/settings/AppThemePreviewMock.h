#pragma once

#include <QWidget>

#include "widgets/theme/AppTheme.h"

namespace velkor {

// A miniature screen in a theme's colours: a primary dot beside a bar, then three bars on the
// surface containers, 88 px high.
class AppThemePreviewMock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppThemePreviewMock)

public:
    static constexpr int mockHeight = 88;

    explicit AppThemePreviewMock(const AppTheme& theme, QWidget* parent = nullptr);

    void setTheme(const AppTheme& theme);
    const AppTheme& theme() const { return m_theme; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppTheme m_theme;
};

} // namespace velkor

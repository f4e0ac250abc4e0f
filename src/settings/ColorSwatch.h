#pragma once

#include <optional>

#include <QColor>
#include <QWidget>

namespace velkor {

// A 42 px square of one colour (10 px corners, a faint outline); without a colour it shows the
// "default colour" icon instead.
class ColorSwatch final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorSwatch)

public:
    static constexpr int side = 42;

    explicit ColorSwatch(QWidget* parent = nullptr);

    void setColor(std::optional<QColor> color);
    const std::optional<QColor>& color() const { return m_color; }

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_color;
};

} // namespace velkor

#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

namespace velkor {

// The app's card: a rounded panel (14 px corners) filled with the given colour or the theme's
// highest surface container, its content 8 px inside on every side. With an onTap it reacts to
// hover and press and calls onTap on a click (or Space/Enter when focused); without one it is inert.
class AppCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppCard)

public:
    static constexpr int cornerRadius = 14;
    static constexpr int padding = 8;

    explicit AppCard(QWidget* child = nullptr, std::function<void()> onTap = {},
                     std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    void setChild(QWidget* child); // takes ownership; the old child is deleted
    void setOnTap(std::function<void()> onTap);
    bool isTappable() const { return static_cast<bool>(m_onTap); }
    void setColor(std::optional<QColor> color);
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tap();

    QWidget* m_child = nullptr;
    std::function<void()> m_onTap;
    std::optional<QColor> m_color;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace velkor

#pragma once

#include <cstdint>
#include <functional>

#include <QColor>
#include <QWidget>
#include <qcorotask.h>

class QLabel;

namespace velkor {

// One row of the terminal colour editor: the colour's name and, at its end, a 24 px swatch.
// A click (or Enter or Space) opens the colour picker on it.
class ColorSwatchTile final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorSwatchTile)

public:
    static constexpr int swatchSide = 24;

    ColorSwatchTile(const QString& label, std::uint32_t argb, std::function<void(std::uint32_t)> onChanged,
                    QWidget* parent = nullptr);

    QString label() const { return m_label; }
    std::uint32_t color() const { return m_argb; }
    // Shows another colour without reporting it.
    void setColor(std::uint32_t argb);
    // The swatch's place, for the tests and the painter.
    QRect swatchRect() const;

    // Shows "Pick a color for <label>"; each colour picked there is shown and reported at once.
    QCoro::Task<void> pickSwatchColor();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_label;
    std::uint32_t m_argb;
    std::function<void(std::uint32_t)> m_onChanged;
    QLabel* m_title = nullptr;
    bool m_hovered = false;
    bool m_picking = false;
};

} // namespace velkor

/*
 * Declares a wrapping layout whose height depends on its width. A parent layout asks for the
 * height at a given width, which runs the row algorithm without moving anything, and setGeometry
 * later runs it again to place the items.
 */
#pragma once

#include <QLayout>
#include <QList>

namespace velkor {

// Lays its items out in rows, left to right, wrapping onto as many rows as the width needs.
class FlowLayout final : public QLayout
{
public:
    FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;
    Q_DISABLE_COPY_MOVE(FlowLayout)

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    // value() gives null for an index out of range, which is how Qt's loops over a layout find the
    // end.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    // Large enough for the biggest single item; the height of the wrapped rows comes from
    // heightForWidth.
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

private:
    // Returns the height used, margins included; items are moved only when apply is true.
    int doLayout(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_hSpace;
    int m_vSpace;
};

} // namespace velkor

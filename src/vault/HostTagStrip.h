#pragma once

#include <QList>
#include <QWidget>

#include "core/model/HostTag.h"

class QPropertyAnimation;
class QScrollArea;

namespace velkor {

class IconButton;

// A host card's tags: small coloured chips in a row that scrolls sideways. While the row can
// scroll that way, an arrow lies over its left or right edge; a press moves it by 120 px.
class HostTagStrip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostTagStrip)

public:
    static constexpr int stripHeight = 14;
    static constexpr int arrowWidth = 14;
    static constexpr int scrollStep = 120;
    static constexpr int scrollMs = 160;

    explicit HostTagStrip(QWidget* parent = nullptr);

    void setTags(const QList<HostTag>& tags);
    const QList<HostTag>& tags() const { return m_tags; }
    bool canScrollLeft() const { return m_canScrollLeft; }
    bool canScrollRight() const { return m_canScrollRight; }
    int scrollOffset() const;
    int maxScrollOffset() const;
    IconButton* leftArrow() const { return m_left; }
    IconButton* rightArrow() const { return m_right; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scrollBy(int delta);
    void recompute();

    QList<HostTag> m_tags;
    QScrollArea* m_area = nullptr;
    QWidget* m_row = nullptr;
    IconButton* m_left = nullptr;
    IconButton* m_right = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    bool m_canScrollLeft = false;
    bool m_canScrollRight = false;
};

} // namespace velkor

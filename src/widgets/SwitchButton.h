#pragma once

#include <QAbstractButton>

namespace velkor {

// An on/off switch drawn in the theme's colours: a track with a knob that sits right when on.
// Checkable; a click or Space toggles it.
class SwitchButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SwitchButton)

public:
    explicit SwitchButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    struct Colors
    {
        QColor track;
        QColor trackBorder; // transparent when the track has none
        QColor knob;
    };
    // What the switch draws with in a state, read from the theme in force for it.
    Colors colors() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace velkor

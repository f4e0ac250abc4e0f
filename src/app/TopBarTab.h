#pragma once

#include <functional>

#include <QAbstractButton>
#include <QIcon>

namespace velkor {

// One tab of the top bar: a 16 px icon and a text; the selected one sits on a pill. A click never
// takes the keyboard from where the user types: the tab takes focus by Tab only.
class TopBarTab final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopBarTab)

public:
    static constexpr int iconPx = 16;
    static constexpr int pillRadius = 12;

    TopBarTab(const QString& text, QWidget* parent = nullptr);

    // The icon is made anew from the theme whenever it changes.
    void setIconFactory(std::function<QIcon()> factory);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A tab is selected by a click or a key and never unselected by one: the other tab's
    // selection does that.
    void nextCheckState() override;

private:
    std::function<QIcon()> m_iconFactory;
    bool m_hovered = false;
};

} // namespace velkor

#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

namespace velkor {

// The window's one rule for the keyboard. A click on chrome that takes no text (an empty stretch
// of a page, a bar, a strip of tabs: the scrolling areas around them) leaves the keyboard where
// the user was typing: Qt gives it to the first widget under the pointer, or above it, that takes
// focus by click, and every scrolling area does; here they take it by Tab only (lists and text
// fields keep theirs). A dialog window takes the keyboard when it is shown and gives it back to
// the widget that had it when it hides. One per application, watching every widget.
class FocusRule final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FocusRule)

public:
    // Installs the rule on the application once; later calls do nothing.
    static void install(QApplication& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRule(QObject* parent);
    void dialogShown(QWidget* dialog);
    void dialogHidden(QWidget* dialog);

    // Per shown dialog window, the widget that had the keyboard before it.
    QHash<QObject*, QPointer<QWidget>> m_before;
};

} // namespace velkor

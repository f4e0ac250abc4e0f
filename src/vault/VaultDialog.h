#pragma once

#include <initializer_list>
#include <type_traits>
#include <utility>

#include <QDialog>
#include <QPointer>
#include <qcorotask.h>

#include "platform/DialogAwait.h"

#include "widgets/theme/ApplyAppTheme.h"

class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velkor {

class FormField;

// The frame the vault's editor dialogs share: a headline, a content column that scrolls when it
// is taller than three quarters of the window, and a row of actions at the bottom right. Buttons
// never act as the dialog's default, so Enter in a field does only what that field says.
class VaultDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VaultDialog)

public:
    VaultDialog(QWidget* parent, const QString& title, int maxContentWidth);

protected:
    QVBoxLayout* contentLayout() const { return m_content; }
    // Added left to right after those already there.
    QPushButton* addAction(const QString& text, ButtonKind kind);
    // Sizes the scroll area to the content, up to three quarters of the window's height; called
    // after the content's height changed (a section opened).
    void refit();
    // Scrolls the content so the widget shows and gives it the focus.
    void revealField(QWidget* widget);
    // A text field as tall as its lines, between the two counts; beyond that it scrolls.
    void fitLines(QPlainTextEdit* field, int minLines, int maxLines);

    struct Required
    {
        FormField* field;
        QWidget* input;
        bool filled;
        QString error;
    };
    // Marks every required field left empty with its error and reveals the first; true when none is.
    bool checkRequired(std::initializer_list<Required> fields);
    void showEvent(QShowEvent* event) override;

private:
    int maxContentHeight() const;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_content = nullptr;
    QHBoxLayout* m_actions = nullptr;
    int m_maxContentWidth;
};

// Opens a dialog that has an answer() (an optional) and waits for it: the answer when the dialog was
// accepted, else none. The dialog is deleted afterwards.
template<typename Dialog>
QCoro::Task<std::remove_cvref_t<decltype(std::declval<Dialog&>().answer())>> askDialog(Dialog* dialog)
{
    using Answer = std::remove_cvref_t<decltype(std::declval<Dialog&>().answer())>;
    const QPointer<Dialog> guard(dialog);
    const int code = co_await openAndWait(dialog);
    Answer answer;
    if (guard && code == QDialog::Accepted)
        answer = guard->answer();
    delete guard.data();
    co_return answer;
}

} // namespace velkor

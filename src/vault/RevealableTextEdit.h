#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace velkor {

// A multi-line field for a secret: while it holds text it is covered unless the user reveals it.
// An empty field stays open, so a key can be pasted without revealing anything first.
class RevealableTextEdit final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RevealableTextEdit)

public:
    RevealableTextEdit(int visibleLines, QWidget* parent = nullptr);

    QString text() const;
    // Replaces the text and covers it again.
    void setText(const QString& text);
    bool isRevealed() const { return m_revealed; }
    void setRevealed(bool revealed);
    // Whether the text is hidden from view right now.
    bool isCovered() const;

    QPlainTextEdit* editor() const { return m_editor; }
    // "Show" / "Hide"; placed by the form.
    QPushButton* toggleButton() const { return m_toggle; }

Q_SIGNALS:
    void textChanged();

private:
    void refresh();

    QPlainTextEdit* m_editor = nullptr;
    QWidget* m_cover = nullptr;
    QStackedLayout* m_stack = nullptr;
    QPushButton* m_toggle = nullptr;
    bool m_revealed = false;
};

} // namespace velkor

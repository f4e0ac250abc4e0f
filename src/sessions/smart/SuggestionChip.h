#pragma once

#include <QAbstractButton>

namespace velkor {

// One suggestion of the popup: the part already typed in bold, the rest lighter, in the monospace
// font, on a rounded chip; the first chip (the one the accept key takes) is filled. It never takes
// the keyboard from the terminal.
class SuggestionChip final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionChip)

public:
    explicit SuggestionChip(QWidget* parent = nullptr);

    // head + tail is the suggestion.
    void setParts(const QString& head, const QString& tail, bool first);
    const QString& head() const { return m_head; }
    const QString& tail() const { return m_tail; }
    bool isFirst() const { return m_first; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont headFont() const;
    QFont tailFont() const;

    QString m_head;
    QString m_tail;
    bool m_first = false;
};

} // namespace velkor

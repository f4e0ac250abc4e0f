#pragma once

#include <QFrame>
#include <QStringList>

class QPlainTextEdit;

namespace velkor {

// The log lines of the last remote listing, read-only, selectable, not wrapped.
class ConnectionLogPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionLogPanel)

public:
    static constexpr int panelHeight = 220;

    explicit ConnectionLogPanel(QWidget* parent = nullptr);
    void setLines(const QStringList& lines);
    QString shownText() const;

private:
    QPlainTextEdit* m_text;
    QStringList m_lines;
    bool m_shown = false;
};

} // namespace velkor

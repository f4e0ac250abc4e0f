#pragma once

#include <optional>

#include <QStackedWidget>

class QLabel;
class QProgressBar;

namespace velkor {

// The body of a file pane: a busy indicator, the error line, the list or "No files", one at a time.
class PaneBody final : public QStackedWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneBody)

public:
    explicit PaneBody(QWidget* list, QWidget* parent = nullptr);
    // The first that applies: loading, the error, the list when it has rows, else "No files".
    void show(bool loading, const std::optional<QString>& error, bool hasRows);
    QString shownText() const;
    // The body takes the height its pane leaves it, so it is not measured for one: measuring it
    // measured every page, the wrapped message among them, each time a page was shown.
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override;

private:
    QWidget* m_busy;
    QLabel* m_message;
    QWidget* m_list;
};

} // namespace velkor

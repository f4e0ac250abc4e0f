#pragma once

#include <QStyledItemDelegate>

namespace velkor {

// One log row: the kind's icon (error entries in the error colour), the message on at most two
// lines cut with an ellipsis, and the time below in small muted text. Painted, not built from
// widgets, so that a long log stays cheap.
class LogEntryDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogEntryDelegate)

public:
    static constexpr int maxMessageLines = 2;

    explicit LogEntryDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The message as drawn in a given width: at most two lines, the last cut with "…".
    static QStringList messageLines(const QString& message, const QFont& font, int width);
};

} // namespace velkor

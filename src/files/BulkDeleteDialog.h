#pragma once

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QScrollArea;

namespace velkor {

struct RemoteEntry;

// The confirmation of a bulk delete: how many, the first ten names in a short scrolling box (then
// how many more), that it cannot be undone, "Cancel" and a red "Delete". Its result codes are
// ConfirmDialog's, so ConfirmDialog::answerOf reads them; closed any other way it answers nothing.
class BulkDeleteDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BulkDeleteDialog)

public:
    static constexpr int contentWidth = 400;
    static constexpr int namesMaxHeight = 160;

    BulkDeleteDialog(const QList<RemoteEntry>& entries, QWidget* parent);

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* deleteButton() const { return m_delete; }
    QScrollArea* namesBox() const { return m_names; }
    QLabel* warning() const { return m_warning; }
    // The name lines as shown, cut to the box's width.
    QList<QLabel*> nameLines() const { return m_lines; }

private:
    QPushButton* m_cancel;
    QPushButton* m_delete;
    QScrollArea* m_names;
    QLabel* m_warning;
    QList<QLabel*> m_lines;
};

} // namespace velkor

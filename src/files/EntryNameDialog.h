#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace velkor {

// Asks the name of a new remote file or folder; "Create" takes only a valid entry name.
class EntryNameDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EntryNameDialog)

public:
    EntryNameDialog(const QString& title, const QString& hint, QWidget* parent);
    QString name() const;

private:
    void tryAccept();

    QLineEdit* m_field;
    QLabel* m_error;
};

} // namespace velkor

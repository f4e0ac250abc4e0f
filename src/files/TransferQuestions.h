#pragma once

#include <optional>

#include <QDialog>
#include <QList>
#include <QString>
#include <qcorotask.h>

class QAbstractButton;
class QLabel;
class QWidget;

namespace velkor {

// A question with a plain first answer and an emphasised second one; none when dismissed.
QCoro::Task<std::optional<bool>> askYesNo(QWidget* parent, QString title, QString message, QString no,
                                          QString yes);

enum class OverwriteAnswer
{
    Cancel,
    Once,
    Session
};

// "Overwrite existing files?" as an in-app card: "Cancel", "Overwrite once" and the filled
// "Overwrite this session". Closed any other way it answers Cancel.
class OverwriteDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverwriteDialog)

public:
    OverwriteDialog(const QString& message, QWidget* parent);
    QString text() const;
    QList<QAbstractButton*> buttons() const { return m_buttons; }
    OverwriteAnswer answer() const { return m_answer; }

private:
    QLabel* m_text = nullptr;
    QList<QAbstractButton*> m_buttons;
    OverwriteAnswer m_answer = OverwriteAnswer::Cancel;
};

QCoro::Task<OverwriteAnswer> askOverwrite(QWidget* parent, QString message);

// The name of a new remote entry; none when cancelled or left empty.
QCoro::Task<std::optional<QString>> askName(QWidget* parent, QString hint, QString title);

} // namespace velkor

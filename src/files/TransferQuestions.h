#pragma once

#include <optional>

#include <QString>
#include <qcorotask.h>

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

QCoro::Task<OverwriteAnswer> askOverwrite(QWidget* parent, QString message);

// The name of a new remote entry; none when cancelled or left empty.
QCoro::Task<std::optional<QString>> askName(QWidget* parent, QString hint, QString title);

} // namespace velkor

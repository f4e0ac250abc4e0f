#pragma once

#include <QDialog>
#include <QString>
#include <qcorotask.h>

class QPushButton;

namespace velkor {

// "Connection blocked": the App Tunnel gate's reason and one "OK" button.
class ConnectionBlockedDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionBlockedDialog)

public:
    explicit ConnectionBlockedDialog(const QString& reason, QWidget* parent = nullptr);
    QPushButton* okButton() const { return m_ok; }

private:
    QPushButton* m_ok = nullptr;
};

// Opens the dialog over parent and waits until it closes (or goes with its parent).
QCoro::Task<void> showConnectionBlocked(QWidget* parent, QString reason);

} // namespace velkor

#include "platform/DialogAwait.h"

#include <QPointer>
#include <qcorosignal.h>

namespace velkor {

namespace {

// Turns "finished, or destroyed before that" into one signal that a coroutine can wait for.
class AnswerWaiter final : public QObject
{
    Q_OBJECT

public:
    void finish(int code)
    {
        if (m_done)
            return;
        m_done = true;
        Q_EMIT finished(code);
    }

Q_SIGNALS:
    void finished(int code);

private:
    bool m_done = false;
};

} // namespace

QCoro::Task<int> openAndWait(QDialog* dialog)
{
    const QPointer<QDialog> guard(dialog);
    AnswerWaiter waiter;
    QObject::connect(dialog, &QDialog::finished, &waiter, &AnswerWaiter::finish);
    QObject::connect(dialog, &QObject::destroyed, &waiter, [&waiter] { waiter.finish(QDialog::Rejected); });
    dialog->open();
    const std::optional<int> code = co_await qCoro(&waiter, &AnswerWaiter::finished);
    co_return code.value_or(QDialog::Rejected);
}

} // namespace velkor

#include "DialogAwait.moc"

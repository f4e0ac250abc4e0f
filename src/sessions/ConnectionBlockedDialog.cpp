/*
 * Shows a modal notice with a reason and one button, and lets a coroutine wait until it has
 * closed. The coroutine creates the dialog, waits on it, then deletes it itself.
 */
#include "sessions/ConnectionBlockedDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/DialogAwait.h"
#include "widgets/DialogChrome.h"
#include "widgets/PlainText.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

ConnectionBlockedDialog::ConnectionBlockedDialog(const QString& reason, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Connection blocked"));
    setModal(true);
    setMinimumWidth(320);
    setMaximumWidth(560);

    QLabel* headline = addDialogHeadline(this, QStringLiteral("Connection blocked"));

    auto* body = new QLabel(visibleMultilineText(reason), this);
    // Markup inside the reason is shown literally; a label's default format would guess rich text
    // from the content.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    setButtonKind(m_ok, ButtonKind::Text);
    // Enter presses the default button, so the notice can be closed from the keyboard.
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(headline);
    layout->addWidget(body);
    layout->addLayout(buttons);
}

QCoro::Task<void> showConnectionBlocked(QWidget* parent, QString reason)
{
    const QPointer<ConnectionBlockedDialog> dialog = new ConnectionBlockedDialog(reason, parent);
    co_await openAndWait(dialog.data());
    // A parent destroyed during the wait takes the dialog with it; the QPointer is then null and
    // the delete does nothing.
    delete dialog.data();
}

} // namespace velkor

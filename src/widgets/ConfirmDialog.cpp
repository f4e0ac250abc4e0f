#include "widgets/ConfirmDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/DialogAwait.h"
#include "widgets/PlainText.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

ConfirmDialog::ConfirmDialog(const QString& title, const QString& message, const QString& actionLabel,
                             QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(320);
    setMaximumWidth(560);

    auto* headline = new QLabel(visibleText(title), this);
    headline->setTextFormat(Qt::PlainText);
    headline->setWordWrap(true);
    QFont headlineFont = headline->font();
    headlineFont.setPointSizeF(headlineFont.pointSizeF() * 1.4);
    headline->setFont(headlineFont);

    auto* body = new QLabel(visibleMultilineText(message), this);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setButtonKind(m_cancel, ButtonKind::Text);
    m_cancel->setAutoDefault(false);
    m_action = new QPushButton(actionLabel, this);
    setButtonKind(m_action, ButtonKind::Filled);
    m_action->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &ConfirmDialog::answerFalse);
    connect(m_action, &QPushButton::clicked, this, &ConfirmDialog::answerTrue);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(headline);
    layout->addWidget(body);
    layout->addLayout(buttons);
}

std::optional<bool> ConfirmDialog::answerOf(int resultCode)
{
    if (resultCode == answeredTrue)
        return true;
    if (resultCode == answeredFalse)
        return false;
    return std::nullopt;
}

QCoro::Task<std::optional<bool>> askConfirmation(QWidget* parent, QString title, QString message,
                                                 QString actionLabel)
{
    const QPointer<ConfirmDialog> dialog = new ConfirmDialog(title, message, actionLabel, parent);
    const int code = co_await openAndWait(dialog.data());
    // Resumed from a later event than the dialog's own signal, so deleting it here is safe.
    delete dialog.data();
    co_return ConfirmDialog::answerOf(code);
}

QCoro::Task<bool> confirmAction(QWidget* parent, QString title, QString message, QString actionLabel)
{
    const QPointer<QWidget> guard(parent);
    const bool hadParent = parent != nullptr;
    const std::optional<bool> answer =
        co_await askConfirmation(parent, std::move(title), std::move(message), std::move(actionLabel));
    co_return answer.value_or(false) && (!hadParent || !guard.isNull());
}

} // namespace velkor

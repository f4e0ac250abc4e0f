/*
 * Builds a question dialog with two buttons and lets coroutines wait for its answer. confirmAction
 * calls askConfirmation, which opens the dialog, waits for its result code and has answerOf turn
 * that into yes, no or no answer. confirmAction then reduces the three outcomes to a bool, where
 * no answer counts as no. The waiting code allows for the parent being destroyed in the meantime.
 */
#include "widgets/ConfirmDialog.h"

#include <QFontDatabase>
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

namespace {

QLabel* messageLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(visibleMultilineText(text), parent);
    // Plain text keeps markup in a message from being interpreted; it shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

ConfirmDialog::ConfirmDialog(const QString& title, const QString& message, const QString& actionLabel,
                             QWidget* parent, const ConfirmLook& look)
    : QDialog(parent)
{
    setModal(true);
    setMinimumWidth(320);
    setMaximumWidth(560);

    QLabel* headline = addDialogHeadline(this, title);

    // The message in paragraphs; a fixed-width line stands alone, unwrapped.
    auto* body = new QVBoxLayout;
    body->setSpacing(6);
    QStringList pending;
    // Turns the collected lines into one wrapped label and starts afresh. Blank lines at either
    // end are dropped, since the layout's spacing already separates the blocks, while blank lines
    // inside a paragraph stay. If nothing is left, no label is added.
    const auto flush = [&] {
        while (!pending.isEmpty() && pending.last().isEmpty())
            pending.removeLast();
        while (!pending.isEmpty() && pending.first().isEmpty())
            pending.removeFirst();
        if (!pending.isEmpty())
            body->addWidget(messageLabel(pending.join(QLatin1Char('\n')), this));
        pending.clear();
    };
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        // A line counts as fixed-width only when the whole of it equals an entry in the look; an
        // empty line is ordinary text even if listed. With "KEY" listed, the lines "a", "", "KEY",
        // "", "b" become three labels: a, KEY and b.
        if (!look.fixedWidthLines.contains(line) || line.isEmpty()) {
            pending << line;
            continue;
        }
        flush();
        auto* fixed = new QLabel(visibleText(line), this);
        fixed->setTextFormat(Qt::PlainText);
        fixed->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        fixed->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->addWidget(fixed);
    }
    // Adds the text after the last fixed-width line, or the whole message if there was none.
    flush();

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_action = new QPushButton(actionLabel, this);
    m_action->setAutoDefault(false);
    // A warning makes Cancel the filled default button, so Return refuses; otherwise Return
    // confirms. Both buttons have autoDefault off, so moving the focus does not hand the default
    // role to the other one.
    if (look.warning) {
        setTextRole(headline, TextRole::Error);
        setButtonKind(m_cancel, ButtonKind::Filled);
        setButtonKind(m_action, ButtonKind::Outlined);
        m_cancel->setDefault(true);
    } else {
        setButtonKind(m_cancel, ButtonKind::Text);
        setButtonKind(m_action, ButtonKind::Filled);
        m_action->setDefault(true);
    }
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
    layout->addLayout(body);
    layout->addLayout(buttons);
}

std::optional<bool> ConfirmDialog::answerOf(int resultCode)
{
    if (resultCode == answeredTrue)
        return true;
    if (resultCode == answeredFalse)
        return false;
    // Any other result code means the dialog ended without either button's answer, which callers
    // can tell apart from a plain no.
    return std::nullopt;
}

// The strings and the look are taken by value because a coroutine keeps its own copies across the
// wait, whereas references could outlive what they refer to.
QCoro::Task<std::optional<bool>> askConfirmation(QWidget* parent, QString title, QString message,
                                                 QString actionLabel, ConfirmLook look)
{
    // The parent owns the dialog and may be destroyed during the wait. The QPointer is then null
    // and the delete below does nothing, where a raw pointer would be deleted twice.
    const QPointer<ConfirmDialog> dialog = new ConfirmDialog(title, message, actionLabel, parent, look);
    const int code = co_await openAndWait(dialog.data());
    // Resumed from a later event than the dialog's own signal, so deleting it here is safe.
    delete dialog.data();
    co_return ConfirmDialog::answerOf(code);
}

QCoro::Task<bool> confirmAction(QWidget* parent, QString title, QString message, QString actionLabel,
                                ConfirmLook look)
{
    // Both are recorded before the wait: afterwards a null guard alone could not tell a destroyed
    // parent from one that was never given.
    const QPointer<QWidget> guard(parent);
    const bool hadParent = parent != nullptr;
    const std::optional<bool> answer = co_await askConfirmation(parent, std::move(title), std::move(message),
                                                                std::move(actionLabel), std::move(look));
    // A yes counts only while the parent it was asked for still exists, so a caller can go on
    // using that widget after true. Without a parent, the answer stands by itself.
    co_return answer.value_or(false) && (!hadParent || !guard.isNull());
}

} // namespace velkor

/*
 * Builds a modal form from a list of field descriptions and runs its confirm step. A click on the
 * confirm button goes to tryConfirm, which runs the check and then accepts the dialog at once, or
 * starts submitNow when a submit step was set. submitNow locks the form, awaits the step, and
 * either accepts or unlocks the form and shows the returned text. Inputs and labels share one
 * index, so a field number from a check finds both.
 */
#include "cloud/AccountFormDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/GuardedRun.h"
#include "widgets/PlainText.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

AccountFormDialog::AccountFormDialog(const QString& title, QList<Field> fields, const QString& confirmLabel,
                                     Check check, QWidget* parent, const Choice* choice)
    : QDialog(parent), m_check(std::move(check))
{
    setWindowTitle(title);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(8);
    // Sized by its fields, which have a fixed width.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* headline = new QLabel(title, this);
    // Without this QLabel guesses the format, and a title that looks like markup would be rendered
    // instead of shown as written.
    headline->setTextFormat(Qt::PlainText);
    QFont headlineFont = headline->font();
    headlineFont.setPointSizeF(headlineFont.pointSizeF() * 1.4);
    headline->setFont(headlineFont);
    layout->addWidget(headline);
    layout->addSpacing(8);

    for (const Field& f : fields) {
        auto* label = new QLabel(f.label, this);
        label->setTextFormat(Qt::PlainText);
        auto* edit = new QLineEdit(this);
        edit->setFixedWidth(fieldWidth);
        edit->setAccessibleName(f.label);
        edit->setText(f.initial);
        if (f.hidden)
            edit->setEchoMode(QLineEdit::Password);
        label->setBuddy(edit);
        layout->addWidget(label);
        layout->addWidget(edit);
        // Labels and inputs are each appended once per field, so both lists have the same length
        // and mark() can test a number against one list for use in the other.
        m_labels.append(label);
        if (!f.hint.isEmpty()) {
            auto* hint = new QLabel(f.hint, this);
            hint->setTextFormat(Qt::PlainText);
            setTextRole(hint, TextRole::Muted);
            hint->setWordWrap(true);
            hint->setMaximumWidth(fieldWidth);
            layout->addWidget(hint);
        }
        layout->addSpacing(4);
        m_fields.append(edit);
    }
    if (choice) {
        auto* label = new QLabel(choice->label, this);
        label->setTextFormat(Qt::PlainText);
        m_choice = new QComboBox(this);
        m_choice->setFixedWidth(fieldWidth);
        m_choice->setAccessibleName(choice->label);
        m_choice->addItems(choice->entries);
        m_choice->setCurrentIndex(choice->initial);
        // Entries and values are matched by position: the box shows an entry, and choice() returns
        // the value at the same index.
        m_choiceValues = choice->values;
        label->setBuddy(m_choice);
        layout->addWidget(label);
        layout->addWidget(m_choice);
    }

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("accountFormError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setMaximumWidth(fieldWidth);
    setTextRole(m_error, TextRole::Error);
    m_error->setVisible(false);
    layout->addWidget(m_error);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setButtonKind(m_cancel, ButtonKind::Text);
    // A push button in a dialog is auto-default, so Cancel would become the default while it has
    // the focus and Enter would press it.
    m_cancel->setAutoDefault(false);
    m_confirm = new QPushButton(confirmLabel, this);
    setButtonKind(m_confirm, ButtonKind::Filled);
    m_confirm->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &AccountFormDialog::tryConfirm);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addSpacing(12);
    layout->addLayout(buttons);
}

QString AccountFormDialog::text(int field) const
{
    return m_fields.at(field)->text();
}

QString AccountFormDialog::choice() const
{
    // Covers a form without a drop-down, a box with nothing selected (index -1) and a values list
    // shorter than the entries: with three entries and two values, the third entry gives an empty
    // text.
    if (!m_choice || m_choice->currentIndex() < 0 || m_choice->currentIndex() >= m_choiceValues.size())
        return QString();
    return m_choiceValues.at(m_choice->currentIndex());
}

// Moves the error colour from the old label to the new one, so at most one label carries it. A
// number outside the list becomes -1: with two fields, mark(5) clears the old mark and sets none.
void AccountFormDialog::mark(int field)
{
    if (m_marked == field)
        return;
    if (m_marked >= 0 && m_marked < m_labels.size())
        setTextRole(m_labels.at(m_marked), TextRole::Body);
    m_marked = field >= 0 && field < m_labels.size() ? field : -1;
    if (m_marked >= 0)
        setTextRole(m_labels.at(m_marked), TextRole::Error);
}

void AccountFormDialog::tryConfirm()
{
    if (m_submitting)
        return;
    // An empty check lets all input pass. The check gets the dialog itself, so it can read the
    // input through text() and choice().
    if (const std::optional<Problem> problem = m_check ? m_check(*this) : std::nullopt) {
        mark(problem->field);
        m_error->setText(visibleMultilineText(problem->text));
        m_error->setVisible(true);
        // mark() has turned an out-of-range number into -1, so a problem that belongs to no field
        // still shows its text and m_fields is not indexed.
        if (m_marked >= 0) {
            m_fields.at(m_marked)->setFocus(Qt::OtherFocusReason);
            m_fields.at(m_marked)->selectAll();
        }
        return;
    }
    mark(-1);
    m_error->setVisible(false);
    if (m_submit) {
        spawn(submitNow());
        return;
    }
    accept();
}

void AccountFormDialog::reject()
{
    // QDialog routes Escape and the window's close button through reject() too, so this one test
    // covers them as well as Cancel.
    if (!m_submitting)
        QDialog::reject();
}

void AccountFormDialog::setBusy(bool busy)
{
    // tryConfirm and reject both test this flag, so it has to change together with the controls.
    m_submitting = busy;
    for (QLineEdit* edit : std::as_const(m_fields))
        edit->setReadOnly(busy);
    if (m_choice)
        m_choice->setEnabled(!busy);
    m_confirm->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
}

QCoro::Task<void> AccountFormDialog::submitNow()
{
    // The dialog may be destroyed while the step is awaited. The pointer is then null, and it must
    // be tested before any member is touched again.
    const QPointer<AccountFormDialog> self(this);
    setBusy(true);
    m_error->setVisible(false);
    QCoro::Task<std::optional<QString>> submitting = m_submit(*this);
    const std::optional<QString> refused = co_await std::move(submitting);
    if (!self)
        co_return;
    setBusy(false);
    if (!refused) {
        accept();
        co_return;
    }
    m_error->setText(visibleMultilineText(*refused));
    m_error->setVisible(true);
    // Back to the field the user will fix: the password of a sign-in, else the first.
    QLineEdit* again = m_fields.isEmpty() ? nullptr : m_fields.first();
    // The loop runs to the end, so the last hidden field wins: with two password fields the focus
    // goes to the second.
    for (QLineEdit* edit : std::as_const(m_fields)) {
        if (edit->echoMode() == QLineEdit::Password)
            again = edit;
    }
    if (again) {
        again->setFocus(Qt::OtherFocusReason);
        again->selectAll();
    }
}

} // namespace velkor

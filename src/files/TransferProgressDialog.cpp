/*
 * Builds a small progress window with a status line, a bar, figures, an optional note and a Cancel
 * button, and offers setters to update them. Closing by the user is turned into a click on Cancel,
 * so whoever listens to the button decides what follows; finish() is what actually closes the
 * window.
 */
#include "files/TransferProgressDialog.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/DialogChrome.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

TransferProgressDialog::TransferProgressDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setModal(false);
    setMinimumWidth(420);
    QLabel* headline = addDialogHeadline(this, title);
    m_status = new QLabel(QStringLiteral("Starting..."));
    // Plain text keeps markup characters in a name from being rendered as formatting.
    m_status->setTextFormat(Qt::PlainText);
    m_bar = new QProgressBar;
    m_bar->setTextVisible(false);
    m_figures = new QLabel;
    m_figures->setTextFormat(Qt::PlainText);
    m_note = new QLabel;
    m_note->setTextFormat(Qt::PlainText);
    m_note->hide();
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    setButtonKind(m_cancel, ButtonKind::Text);
    // Keeps Enter from triggering Cancel by default.
    m_cancel->setAutoDefault(false);
    // Installing the layout on the dialog makes it the parent of the widgets created without one,
    // so it deletes them.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->addWidget(headline);
    column->addSpacing(12);
    column->addWidget(m_status);
    column->addSpacing(12);
    column->addWidget(m_bar);
    column->addSpacing(8);
    column->addWidget(m_figures);
    column->addWidget(m_note);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_cancel);
    column->addLayout(row);
}

void TransferProgressDialog::setStatus(const QString& text)
{
    m_status->setText(text.isEmpty() ? QStringLiteral("Starting...") : text);
}

void TransferProgressDialog::setFraction(std::optional<double> f)
{
    if (!f) {
        // An empty range makes the bar show a busy state, for an unknown total.
        m_bar->setRange(0, 0);
        return;
    }
    m_bar->setRange(0, 1000);
    // Works in thousandths and cuts off the rest: 0.3337 gives 333, and only 1.0 fills the bar.
    m_bar->setValue(static_cast<int>(std::clamp(*f, 0.0, 1.0) * 1000.0));
}

void TransferProgressDialog::setFigures(const QString& text)
{
    m_figures->setText(text);
}

void TransferProgressDialog::setNote(const QString& text)
{
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}

// Escape and the window's close button arrive here. The dialog stays open, and nothing happens
// while Cancel is hidden or disabled.
void TransferProgressDialog::reject()
{
    if (!m_cancel->isHidden() && m_cancel->isEnabled())
        m_cancel->click();
}

void TransferProgressDialog::finish()
{
    // Goes straight to done(), since reject() would only click Cancel.
    QDialog::done(QDialog::Accepted);
}

} // namespace velkor

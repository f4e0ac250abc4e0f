#include "vault/VaultDialog.h"
#include "widgets/DialogChrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "vault/FormField.h"

namespace velkor {

VaultDialog::VaultDialog(QWidget* parent, const QString& title, int maxContentWidth)
    : QDialog(parent), m_maxContentWidth(maxContentWidth)
{
    setModal(true);
    QLabel* headline = addDialogHeadline(this, title);

    m_body = new QWidget;
    m_body->setAttribute(Qt::WA_TranslucentBackground);
    m_content = new QVBoxLayout(m_body);
    m_content->setContentsMargins(0, 0, 8, 0);
    m_content->setSpacing(10);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_body);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
    m_scroll->setFixedWidth(maxContentWidth);

    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    m_actions->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(headline);
    layout->addWidget(m_scroll, 1);
    layout->addLayout(m_actions);
}

QPushButton* VaultDialog::addAction(const QString& text, ButtonKind kind)
{
    auto* button = new QPushButton(text, this);
    setButtonKind(button, kind);
    button->setAutoDefault(false);
    button->setDefault(false);
    m_actions->addWidget(button);
    return button;
}

int VaultDialog::maxContentHeight() const
{
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    const int windowHeight = host ? host->height() : 800;
    // Three quarters of the window for the whole dialog; the headline and actions take the rest.
    return qMax(160, windowHeight * 3 / 4 - 140);
}

void VaultDialog::refit()
{
    m_body->adjustSize();
    const int wanted = m_body->sizeHint().height();
    m_scroll->setFixedHeight(qMin(wanted, maxContentHeight()));
    adjustSize();
}

void VaultDialog::fitLines(QPlainTextEdit* field, int minLines, int maxLines)
{
    const int lines = qBound(minLines, field->document()->blockCount(), maxLines);
    const int lineHeight = field->fontMetrics().lineSpacing();
    const QMargins margins = field->contentsMargins();
    const int height = lines * lineHeight + 2 * static_cast<int>(field->document()->documentMargin()) +
                       margins.top() + margins.bottom() + 14;
    if (field->height() != height) {
        field->setFixedHeight(height);
        if (isVisible())
            refit();
    }
}

bool VaultDialog::checkRequired(std::initializer_list<Required> fields)
{
    QWidget* first = nullptr;
    for (const Required& r : fields) {
        r.field->setError(r.filled ? QString() : r.error);
        if (!r.filled && !first)
            first = r.input;
    }
    if (first)
        revealField(first);
    return first == nullptr;
}

void VaultDialog::revealField(QWidget* widget)
{
    // The whole field, its error line below the input included; the line has just been shown,
    // so the scroll waits for the layout to place it.
    QWidget* shown = widget;
    for (QWidget* w = widget; w && w != m_scroll; w = w->parentWidget())
        if (qobject_cast<FormField*>(w))
            shown = w;
    m_scroll->ensureWidgetVisible(shown);
    QTimer::singleShot(0, shown, [this, shown] { m_scroll->ensureWidgetVisible(shown, 0, 8); });
    widget->setFocus(Qt::OtherFocusReason);
}

void VaultDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    refit();
}

} // namespace velkor

/*
 * Stacks three pages, a busy bar, a message label and the list handed in, and switches between
 * them. The error and "No files" share the label, so its text is set before its page is raised.
 */
#include "files/PaneBody.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "widgets/PlainText.h"

namespace velkor {

PaneBody::PaneBody(QWidget* list, QWidget* parent)
    : QStackedWidget(parent), m_busy(new QWidget), m_message(new QLabel), m_list(list)
{
    auto* bar = new QProgressBar;
    // An empty range makes the bar run without showing a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 6);
    auto* busy = new QVBoxLayout(m_busy);
    busy->addWidget(bar, 0, Qt::AlignCenter);

    // Error text may hold angle brackets; as plain text they are shown and not read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setMargin(12);
    auto* faded = new QGraphicsOpacityEffect(m_message);
    faded->setOpacity(0.75);
    m_message->setGraphicsEffect(faded);

    addWidget(m_busy);
    addWidget(m_message);
    addWidget(m_list);
}

// Hides QWidget::show() for callers that hold a PaneBody. Loading wins over the rest: a reload
// covers old rows and an old error alike.
void PaneBody::show(bool loading, const std::optional<QString>& error, bool hasRows)
{
    if (loading) {
        setCurrentWidget(m_busy);
    } else if (error) {
        m_message->setText(visibleMultilineText(*error));
        setCurrentWidget(m_message);
    } else if (hasRows) {
        setCurrentWidget(m_list);
    } else {
        m_message->setText(QStringLiteral("No files"));
        setCurrentWidget(m_message);
    }
}

QSize PaneBody::sizeHint() const
{
    return layout()->sizeHint();
}

QString PaneBody::shownText() const
{
    // Empty while the list or the busy bar is up, even if the label still holds an earlier text.
    return currentWidget() == m_message ? m_message->text() : QString();
}

} // namespace velkor

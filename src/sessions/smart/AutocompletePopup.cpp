/*
 * Turns a list of suggestions and the typed line into a row of chips, and reports clicks through
 * two callbacks without changing the typed line or its own visibility. setInputs grows a pool of
 * chips when the list is longer than before, refills them in place and hides the surplus, so one
 * chip serves many suggestions over time. The last inputs are kept to skip calls that change
 * nothing.
 */
#include "sessions/smart/AutocompletePopup.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "sessions/smart/SuggestionChip.h"
#include "widgets/GlyphIcon.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

AutocompletePopup::AutocompletePopup(std::function<void(const QString&)> onAccept,
                                     std::function<void()> onHide, QWidget* parent)
    : QWidget(parent), m_onAccept(std::move(onAccept)), m_onHide(std::move(onHide)),
      m_scroll(new QScrollArea), m_row(new QWidget), m_rowLayout(new QHBoxLayout(m_row)),
      m_hide(new IconButton(AppIcons::closeIcon, QStringLiteral("Hide suggestions"), nullptr, 16))
{
    setObjectName(QStringLiteral("autocompletePopup"));
    setFixedHeight(barHeight);
    setFocusPolicy(Qt::NoFocus);
    m_hide->setFocusPolicy(Qt::NoFocus);

    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(chipSpacing);
    m_rowLayout->addStretch(1);
    // The scroll area takes ownership of the row here. The row's layout must already be set, which
    // the initializer list does.
    m_scroll->setWidget(m_row);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_row->setAutoFillBackground(false);

    auto* layout = new QHBoxLayout(this);
    // The top margin of 1 keeps the children off the line that paintEvent draws there.
    layout->setContentsMargins(12, 1, 6, 0);
    layout->setSpacing(10);
    layout->addWidget(new GlyphIcon(AppIcons::suggestionsIcon, 18), 0, Qt::AlignVCenter);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_hide, 0, Qt::AlignVCenter);
    connect(m_hide, &QToolButton::clicked, this, [this] {
        if (m_onHide)
            m_onHide();
    });
}

QList<SuggestionChip*> AutocompletePopup::chips() const
{
    return m_chips;
}

void AutocompletePopup::setInputs(const QStringList& suggestions, const QString& typedLine)
{
    if (suggestions == m_suggestions && typedLine == m_typedLine)
        return;
    m_suggestions = suggestions;
    m_typedLine = typedLine;
    while (m_chips.size() < suggestions.size()) {
        auto* chip = new SuggestionChip(m_row);
        // Inserting at the chip count puts the new chip after the others but before the stretch,
        // which stays last and keeps the chips to the left.
        m_rowLayout->insertWidget(static_cast<int>(m_chips.size()), chip, 0, Qt::AlignVCenter);
        connect(chip, &QAbstractButton::clicked, this, [this, chip] {
            // The text is read at the click, not captured, because setInputs gives the same chip
            // other suggestions later.
            if (m_onAccept)
                m_onAccept(chip->head() + chip->tail());
        });
        m_chips.append(chip);
    }
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        SuggestionChip* chip = m_chips.at(i);
        if (i >= suggestions.size()) {
            chip->hide();
            continue;
        }
        const QString& s = suggestions.at(i);
        // With "gi" typed, "git" splits into "gi" and "t". The minimum keeps the split inside a
        // suggestion shorter than the line.
        const qsizetype n = std::min(s.size(), typedLine.size());
        chip->setParts(s.left(n), s.mid(n), i == 0);
        chip->show();
    }
    m_scroll->horizontalScrollBar()->setValue(0);
}

void AutocompletePopup::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), theme.colors.surface);
    painter.fillRect(QRect(0, 0, width(), 1), AppTheme::withAlpha(theme.colors.outlineVariant, 0.8));
}

} // namespace velkor

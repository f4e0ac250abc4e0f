/*
 * Builds the layout pieces that pages and cards are put together from: a scrolling column, titles
 * and headers, card rows and the empty-list card. A page calls makeColumn() first and passes the
 * result to addHeader() and addEmptyCard(), which append to it in call order. Qt parents own the
 * widgets, so the returned pointers are for further setup, not for deleting.
 */
#include "vault/PageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/AppCard.h"
#include "widgets/ElidedLabel.h"
#include "widgets/PageHeader.h"

namespace velkor::pageParts {

Column makeColumn(QWidget* page)
{
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width, which is why no horizontal scroll bar is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(pageContentMargins());
    layout->setSpacing(16);
    // Qt wants the content's layout in place before setWidget(), which also hands ownership of the
    // content to the scroll area.
    scroll->setWidget(content);
    return {scroll, content, layout};
}

QLabel* makeTitle(const QString& text, QWidget* parent, double scale)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps a title with angle brackets from being read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // A 10 pt font with the default scale of 1.25 becomes 12.5 pt. This needs a font sized in
    // points, as pointSizeF() is -1 for one sized in pixels.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QHBoxLayout* addHeader(const Column& column, const QString& title, QLabel** titleLabel)
{
    QHBoxLayout* header = makePageHeader(title, column.content, titleLabel);
    column.layout->addLayout(header);
    return header;
}

ElidedLabel* makeCardName(QWidget* parent)
{
    auto* name = new ElidedLabel(1, parent);
    name->setToolTipIsText(true);
    return name;
}

ElidedLabel* makeCardDetail(QWidget* parent)
{
    auto* detail = new ElidedLabel(1, parent);
    detail->setTone(ElidedLabel::Tone::Muted);
    QFont small = detail->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    detail->setFont(small);
    return detail;
}

QHBoxLayout* makeCardRow(QWidget* card, QWidget* icon, std::initializer_list<QWidget*> lines)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Equal stretches above and below keep the lines centred, whether there is one or two.
    column->addStretch(1);
    for (QWidget* line : lines)
        column->addWidget(line);
    column->addStretch(1);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    // The text takes all spare width, which pushes controls added later to the right edge.
    row->addLayout(column, 1);
    return row;
}

AppCard* addEmptyCard(const Column& column, const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(12, 12, 12, 12);
    auto* card = new AppCard(label, {}, std::nullopt, column.content);
    column.layout->addWidget(card);
    return card;
}

} // namespace velkor::pageParts

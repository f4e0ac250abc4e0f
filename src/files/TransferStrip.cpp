/*
 * Draws the latest transfer reports as a short list that is rebuilt from scratch on each call. The
 * constructor lays out the fixed parts and starts hidden; setTransfers drops the old rows, shows
 * or hides the strip, then builds new rows from the end of the list. The texts kept for shownTexts
 * are filled in the same pass, so they match the rows.
 */
#include "files/TransferStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "widgets/AppIcons.h"
#include "widgets/ElidedLabel.h"
#include "widgets/PlainText.h"

namespace velkor {

namespace {

// A percentage needs a running transfer with a known fraction; a finished one shows its status
// text even when a fraction could be worked out.
QString rowStatus(const TransferEvent& e)
{
    if (!e.done && transferFraction(e))
        return transferPercentText(e);
    return transferStatusText(e);
}

} // namespace

TransferStrip::TransferStrip(QWidget* parent) : QFrame(parent), m_rows(new QVBoxLayout)
{
    setObjectName(QStringLiteral("transferStrip"));
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    auto* header = new QLabel(QStringLiteral("Transfers"));
    header->setTextFormat(Qt::PlainText);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 6, 10, 6);
    body->setSpacing(4);
    body->addWidget(header);
    m_rows->setSpacing(8);
    body->addLayout(m_rows);
    body->addStretch(1);
    column->addLayout(body);
    hide();
}

void TransferStrip::setTransfers(const QList<TransferEvent>& transfers)
{
    // takeAt gives up ownership of the item, so both it and its widget are deleted here. Deleting
    // the row widget takes its layout, labels and bar along.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_texts.clear();
    setVisible(!transfers.isEmpty());
    const qsizetype count = transfers.size();
    for (qsizetype i = 0; i < std::min<qsizetype>(count, shownRows); ++i) {
        // The newest report is last in the list. With five entries the loop reads positions 4, 3
        // and 2.
        const TransferEvent& e = transfers[count - 1 - i];
        const QString status = rowStatus(e);
        m_texts.append(e.name + QLatin1Char('|') + status);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel;
        const AppIcon kind = !e.done     ? AppIcons::syncIcon
                             : e.success ? AppIcons::checkIcon
                                         : AppIcons::failedIcon;
        icon->setPixmap(AppIcons::icon(kind, palette().color(QPalette::Text)).pixmap(18, 18));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new ElidedLabel(1);
        name->setText(visibleText(e.name));
        texts->addWidget(name);
        auto* state = new ElidedLabel(2);
        state->setText(visibleText(status));
        state->setMuted(true);
        texts->addWidget(state);
        // The same condition as in rowStatus, so the bar and the percentage appear together. The
        // range of 1000 gives finer steps than whole percents: 0.4567 becomes 456.
        if (const std::optional<double> f = transferFraction(e); f && !e.done) {
            auto* bar = new QProgressBar;
            bar->setTextVisible(false);
            bar->setFixedHeight(6);
            bar->setRange(0, 1000);
            bar->setValue(static_cast<int>(*f * 1000.0));
            texts->addSpacing(6);
            texts->addWidget(bar);
        }
        line->addLayout(texts, 1);
        m_rows->addWidget(row);
    }
}

} // namespace velkor

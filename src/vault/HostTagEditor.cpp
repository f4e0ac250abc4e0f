/*
 * Edits a host's tags as a row of removable chips, with a field to add a tag and swatches to pick
 * its colour. m_tags holds the truth and the chips are only a picture of it: adding and removing
 * change the list, rebuild all the chips and then emit tagsChanged, so a listener already finds
 * the new state. The picked colour in m_color applies to tags added later and does not recolour
 * existing ones.
 */
#include "vault/HostTagEditor.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "vault/TagColors.h"
#include "widgets/FlowLayout.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Contrast.h"

namespace velkor {

namespace {

constexpr int kSwatchSize = 24;

// A round colour swatch; the chosen one wears a 2 px ring.
class Swatch final : public QAbstractButton
{
public:
    Swatch(quint32 argb, QWidget* parent) : QAbstractButton(parent), m_argb(argb)
    {
        setCheckable(true);
        setFixedSize(kSwatchSize, kSwatchSize);
        setCursor(Qt::PointingHandCursor);
        setToolTip(tagColor(argb).name(QColor::HexArgb).toUpper());
    }
    quint32 argb() const { return m_argb; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixel puts the edge on pixel centres. In a 24 px swatch the box runs from 0.5
        // to 23.5; the ring is drawn 1 px further in, and its 2 px pen reaches 1 px outwards
        // again, so both states have the same outer size.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(tagColor(m_argb));
        if (isChecked()) {
            p.setPen(QPen(AppTheme::of(this).colors.onSurface, 2));
            p.drawEllipse(box.adjusted(1, 1, -1, -1));
        } else {
            p.drawEllipse(box);
        }
    }

private:
    quint32 m_argb;
};

// Returns the chip, owned by the parent, and hands out its remove button so that the caller can
// connect it. The text and the cross get their colours separately, so on some fills they can
// differ.
QWidget* makeChip(const HostTag& tag, QWidget* parent, QAbstractButton** removeButton)
{
    const QColor fill = tagColor(tag.colorValue());
    const bool dark = isDarkTagColor(fill);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    // The remove cross is a control: opaque black or white, whichever stands out more from the tag's
    // colour (at least 3:1 on every tag colour; a faded white on a mid colour was barely visible).
    const QColor control = contrastRatio(Qt::white, fill) >= contrastRatio(Qt::black, fill)
                               ? QColor(Qt::white)
                               : QColor(Qt::black);

    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("tagChip"));
    // The object name limits the background and radius to the chip itself. QLabel is also a
    // QFrame, so a plain QFrame rule would reach the tag's name as well.
    chip->setStyleSheet(QStringLiteral("QFrame#tagChip { background: %1; border-radius: 8px; }"
                                       " QLabel { color: %2; background: transparent; }")
                            .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 2, 2, 2);
    row->setSpacing(2);
    auto* name = new QLabel(tag.name(), chip);
    // Tag names are typed by the user; plain text shows markup in a name as it was written.
    name->setTextFormat(Qt::PlainText);
    row->addWidget(name);
    auto* remove = new IconButton(AppIcons::closeIcon, QStringLiteral("Remove tag"), chip, 14,
                                  [control](const AppTheme&) { return control; });
    remove->setStyleSheet(QStringLiteral("QToolButton { padding: 2px; }"));
    row->addWidget(remove);
    *removeButton = remove;
    return chip;
}

} // namespace

HostTagEditor::HostTagEditor(QList<HostTag> tags, QWidget* parent) : QWidget(parent), m_tags(std::move(tags))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* heading = new QLabel(QStringLiteral("Tags"), this);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    m_chips = new QWidget(this);
    m_chipLayout = new FlowLayout(8, 8, m_chips);
    layout->addWidget(m_chips);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_field = new QLineEdit(this);
    m_field->setAccessibleName(QStringLiteral("Add tag"));
    m_field->setPlaceholderText(QStringLiteral("Add tag"));
    auto* add = new IconButton(AppIcons::addEntryIcon, QStringLiteral("Add tag"), this);
    addRow->addWidget(m_field, 1);
    addRow->addWidget(add);
    layout->addLayout(addRow);
    connect(m_field, &QLineEdit::returnPressed, this, &HostTagEditor::addTagFromField);
    connect(add, &QAbstractButton::clicked, this, &HostTagEditor::addTagFromField);

    // The swatches wrap onto a second line where the dialog is narrower than the row.
    auto* swatchRow = new QWidget(this);
    swatchRow->setObjectName(QStringLiteral("tagSwatches"));
    swatchRow->setAttribute(Qt::WA_TranslucentBackground);
    auto* swatchLayout = new FlowLayout(8, 8, swatchRow);
    swatchLayout->setContentsMargins(0, 2, 0, 2);
    for (quint32 argb : kTagSwatches) {
        auto* swatch = new Swatch(argb, swatchRow);
        // A click toggles a checkable button, so clicking the chosen swatch unchecks it.
        // setTagColor sets the check of each swatch again, which restores it and clears the
        // others.
        connect(swatch, &QAbstractButton::clicked, this, [this, argb] { setTagColor(argb); });
        swatchLayout->addWidget(swatch);
        m_swatches.append(swatch);
    }
    layout->addWidget(swatchRow);

    // Comes after the swatches are made, since it checks the one that matches the colour.
    setTagColor(HostTag::defaultColorValue);
    rebuildChips();
}

// The colour is a 64-bit number while swatches hold 32 bits, so only the low 32 bits are compared:
// -1 matches 0xFFFFFFFF. A colour that no swatch has leaves them all unchecked.
void HostTagEditor::setTagColor(qint64 argb)
{
    m_color = argb;
    for (QAbstractButton* button : m_swatches)
        button->setChecked(static_cast<Swatch*>(button)->argb() == static_cast<quint32>(argb));
}

// Runs for both Return and the add button. A blank name is ignored without a signal, and the text
// stays in the field.
void HostTagEditor::addTagFromField()
{
    const QString name = m_field->text().trimmed();
    if (name.isEmpty())
        return;
    QList<HostTag> tags = m_tags;
    tags.append(HostTag(name, m_color));
    m_tags = std::move(tags);
    m_field->clear();
    rebuildChips();
    Q_EMIT tagsChanged();
}

void HostTagEditor::removeTag(int index)
{
    if (index < 0 || index >= m_tags.size())
        return;
    QList<HostTag> tags = m_tags;
    tags.removeAt(index);
    m_tags = std::move(tags);
    rebuildChips();
    Q_EMIT tagsChanged();
}

// Goes through the layout rather than the children of m_chips, because replaced chips remain
// children until they are really deleted. The buttons come in the order of the tags.
QList<QAbstractButton*> HostTagEditor::removeButtons() const
{
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < m_chipLayout->count(); ++i) {
        if (QWidget* chip = m_chipLayout->itemAt(i)->widget())
            buttons.append(chip->findChild<QAbstractButton*>());
    }
    return buttons;
}

void HostTagEditor::rebuildChips()
{
    // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
    // chip must wait for deleteLater: this can run inside the click of its own remove button,
    // which has to outlive the signal.
    while (QLayoutItem* item = m_chipLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (int i = 0; i < m_tags.size(); ++i) {
        QAbstractButton* remove = nullptr;
        QWidget* chip = makeChip(m_tags.at(i), m_chips, &remove);
        // Removing by index: chips are rebuilt after every change, so the index is current.
        connect(remove, &QAbstractButton::clicked, this, [this, i] { removeTag(i); });
        m_chipLayout->addWidget(chip);
    }
    // An empty chip area is hidden so that it takes up no space between the heading and the field.
    m_chips->setVisible(!m_tags.isEmpty());
    m_chipLayout->invalidate();
    updateGeometry();
}

} // namespace velkor

#pragma once

#include <QList>
#include <QWidget>

#include "core/model/HostTag.h"

class QLineEdit;
class QAbstractButton;

namespace velkor {

class FlowLayout;

// The host editor's tags: one chip per tag (its name on its colour, with a delete control), the
// "Add tag" field with its add button, and the row of colour swatches that sets the colour of the
// next tag. A tag's colour is fixed once it has been added.
class HostTagEditor final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostTagEditor)

public:
    explicit HostTagEditor(QList<HostTag> tags, QWidget* parent = nullptr);

    const QList<HostTag>& tags() const { return m_tags; }
    qint64 tagColor() const { return m_color; }
    void setTagColor(qint64 argb);
    // Takes the field's trimmed text as a new tag in the current colour; a blank field adds nothing.
    void addTagFromField();

    QLineEdit* addField() const { return m_field; }
    QList<QAbstractButton*> swatches() const { return m_swatches; }
    // The chips' delete controls, in tag order.
    QList<QAbstractButton*> removeButtons() const;

Q_SIGNALS:
    void tagsChanged();

private:
    void rebuildChips();
    void removeTag(int index);

    QList<HostTag> m_tags;
    qint64 m_color = HostTag::defaultColorValue;
    QWidget* m_chips = nullptr;
    FlowLayout* m_chipLayout = nullptr;
    QLineEdit* m_field = nullptr;
    QList<QAbstractButton*> m_swatches;
};

} // namespace velkor

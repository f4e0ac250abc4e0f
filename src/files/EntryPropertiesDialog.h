#pragma once

#include <QDialog>

namespace velkor {

struct RemoteEntry;

// "Properties": what the row holds about an entry, as selectable text, and "Close".
class EntryPropertiesDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EntryPropertiesDialog)

public:
    EntryPropertiesDialog(const RemoteEntry& entry, QWidget* parent = nullptr);
    QString text() const { return m_text; }

private:
    QString m_text;
};

} // namespace velkor

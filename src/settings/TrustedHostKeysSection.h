#pragma once

#include <functional>

#include <QList>
#include <QMap>
#include <QPair>
#include <QWidget>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velkor {

// The trusted host keys, sorted by id, each removable at once; "Clear all" after a confirmation.
class TrustedHostKeysSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrustedHostKeysSection)

public:
    using Save = std::function<void(QMap<QString, QString>)>;

    explicit TrustedHostKeysSection(Save save, QWidget* parent = nullptr);

    void setKnownHosts(const QMap<QString, QString>& knownHosts);

    // The ids in the order listed.
    QStringList listedIds() const;
    QPushButton* removeButton(const QString& id) const;
    QPushButton* clearAllButton() const { return m_clearAll; }
    QLabel* introLabel() const { return m_intro; }

    QCoro::Task<void> clearAll();

private:
    Save m_save;
    QMap<QString, QString> m_knownHosts;
    QLabel* m_intro = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QPushButton* m_clearAll = nullptr;
    QList<QPair<QString, QPushButton*>> m_removeButtons;
};

} // namespace velkor

#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>

#include "files/TransferEvent.h"

class QVBoxLayout;

namespace velkor {

// The recent uploads under the SSH side panel's list: "Transfers" and the last three reports,
// the newest first. Hidden while there are none.
class TransferStrip final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferStrip)

public:
    static constexpr int shownRows = 3;

    explicit TransferStrip(QWidget* parent = nullptr);
    void setTransfers(const QList<TransferEvent>& transfers);
    // The rows shown as "name|status".
    QStringList shownTexts() const { return m_texts; }

private:
    QVBoxLayout* m_rows;
    QStringList m_texts;
};

} // namespace velkor

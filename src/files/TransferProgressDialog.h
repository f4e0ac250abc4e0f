#pragma once

#include <optional>

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velkor {

// The dialog of a running download or delete: a status line, a bar, a line of figures and
// "Cancel", which only reports the wish (the caller stops at its next step).
class TransferProgressDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferProgressDialog)

public:
    TransferProgressDialog(const QString& title, QWidget* parent);

    void setStatus(const QString& text);
    void setFraction(std::optional<double> f);
    void setFigures(const QString& text);
    void setNote(const QString& text);
    QPushButton* cancelButton() const { return m_cancel; }
    // Closed by the operation only: Escape and the window's close button act as "Cancel" when it
    // is offered, and are ignored when it is not.
    void reject() override;
    void finish();

private:
    QLabel* m_status;
    QProgressBar* m_bar;
    QLabel* m_figures;
    QLabel* m_note;
    QPushButton* m_cancel;
};

} // namespace velkor

#pragma once

#include <optional>

#include <QDialog>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

class QPushButton;

namespace velkor {

// A confirmation: title, message, a "Cancel" text button answering false and a filled button
// named after the action answering true. Closed any other way (Escape, the window's close
// button) it answers nothing, which callers treat as no.
// How a confirmation looks beyond its texts.
struct ConfirmLook
{
    // Lines of the message shown in a fixed-width font on one line each (keys, fingerprints).
    QStringList fixedWidthLines;
    // A risky action: the headline in the error colour, and Cancel is the emphasised default.
    bool warning = false;
};

class ConfirmDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfirmDialog)

public:
    // Result codes of QDialog::finished; Rejected (0) is "no answer".
    static constexpr int answeredFalse = 2;
    static constexpr int answeredTrue = 3;

    ConfirmDialog(const QString& title, const QString& message, const QString& actionLabel,
                  QWidget* parent = nullptr, const ConfirmLook& look = {});

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* actionButton() const { return m_action; }

    // The answer a finished result code stands for.
    static std::optional<bool> answerOf(int resultCode);

public Q_SLOTS:
    // The two answers every confirmation shares.
    void answerTrue() { done(answeredTrue); }
    void answerFalse() { done(answeredFalse); }

private:
    QPushButton* m_cancel = nullptr;
    QPushButton* m_action = nullptr;
};

// Opens a confirmation over parent (open(), never a nested event loop) and waits for its answer;
// none when it was dismissed or destroyed with its parent.
QCoro::Task<std::optional<bool>> askConfirmation(QWidget* parent, QString title, QString message,
                                                 QString actionLabel, ConfirmLook look = {});

// True only when the user confirmed and parent still exists, so a caller starts nothing for a view
// that went away while the dialog was open.
QCoro::Task<bool> confirmAction(QWidget* parent, QString title, QString message, QString actionLabel,
                                ConfirmLook look = {});

} // namespace velkor

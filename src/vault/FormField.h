#pragma once

#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;

namespace velkor {

// One control of an editor form: its label above it, an optional help line under it, and an
// error line that shows only while the field has an error. The control is named after the label
// for accessibility (and for the tests, which find fields the way a person does: by label).
class FormField final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormField)

public:
    FormField(const QString& label, QWidget* control, const QString& help = {}, QWidget* parent = nullptr);

    QWidget* control() const { return m_control; }
    QLabel* helpLabel() const { return m_help; }
    QString error() const;
    // An empty message clears the error.
    void setError(const QString& message);
    // Shows the error line in `layout` instead of under the control: for a narrow field whose
    // message needs the width of its whole row.
    void placeErrorIn(QBoxLayout* layout);

private:
    QWidget* m_control;
    QLabel* m_help = nullptr;
    QLabel* m_error = nullptr;
};

// A muted, wrapped, plain-text line: captions and help lines of the forms.
QLabel* makeCaption(const QString& text, QWidget* parent = nullptr);

// A one-line field whose input is hidden and shown as "•".
QLineEdit* makeSecretField(QWidget* parent = nullptr);

} // namespace velkor

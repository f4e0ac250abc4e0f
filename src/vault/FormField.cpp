/*
 * Stacks a label, a control, a help line and an error line, and keeps the error line and the
 * control's look in step. The error label's text is itself the stored error, which error() and
 * setError() both read. Two helpers build the captions and the hidden-input fields that forms use.
 */
#include "vault/FormField.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

FormField::FormField(const QString& label, QWidget* control, const QString& help, QWidget* parent)
    : QWidget(parent), m_control(control)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (!label.isEmpty()) {
        auto* title = new QLabel(label, this);
        title->setTextFormat(Qt::PlainText);
        // With a buddy set, an ampersand in the label marks a shortcut key that moves the focus to
        // the control.
        title->setBuddy(control);
        setTextRole(title, TextRole::Muted);
        layout->addWidget(title);
        control->setAccessibleName(label);
    }
    layout->addWidget(control);
    if (!help.isEmpty()) {
        m_help = makeCaption(help, this);
        layout->addWidget(m_help);
    }
    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setObjectName(QStringLiteral("fieldError"));
    setTextRole(m_error, TextRole::Error);
    m_error->hide();
    layout->addWidget(m_error);
}

QString FormField::error() const
{
    return m_error->text();
}

void FormField::setError(const QString& message)
{
    // An unchanged message ends here, so clearing on each keystroke doesn't restyle the control
    // again and again.
    if (message == m_error->text())
        return;
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    m_control->setProperty("velkorError",
                           message.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
    // Qt doesn't reapply style sheet rules when a dynamic property changes. Without this pair, a
    // rule that selects on velkorError would keep its old effect.
    m_control->style()->unpolish(m_control);
    m_control->style()->polish(m_control);
    m_control->update();
}

void FormField::placeErrorIn(QBoxLayout* layout)
{
    // Adding the label here also gives it the parent widget of that layout. setError still reaches
    // it through m_error, so that widget has to live as long as the field is used.
    layout->addWidget(m_error);
}

QLabel* makeCaption(const QString& text, QWidget* parent)
{
    auto* caption = new QLabel(text, parent);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    QFont font = caption->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    caption->setFont(font);
    setTextRole(caption, TextRole::Muted);
    return caption;
}

QLineEdit* makeSecretField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    // U+2022, the bullet, whatever the style's own choice.
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    return field;
}

} // namespace velkor

/*
 * Builds a modal form for a tunnel's name and config text, with wording chosen by the variant.
 * Cancel closes it, but confirm only emits confirmRequested and leaves the decision to the owner.
 * The owner reads the fields, calls setChecking around its check, and then either accepts the
 * dialog or reports the refusal through showProblem.
 */
#include "tunnel/TunnelEditorDialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {
namespace {

// Both members point at string literals, which live as long as the program, so the struct can be
// returned by value.
struct VariantTexts
{
    const char* title;
    const char* confirm;
};

VariantTexts textsOf(TunnelEditorDialog::Variant variant)
{
    switch (variant) {
    case TunnelEditorDialog::Variant::Import:
        return {"Import WireGuard tunnel", "Import"};
    case TunnelEditorDialog::Variant::Edit:
        return {"Edit WireGuard tunnel", "Save"};
    // Add leaves the switch for the last return, which also covers a value outside the enum.
    case TunnelEditorDialog::Variant::Add:
        break;
    }
    return {"Add WireGuard tunnel", "Add"};
}

QLabel* fieldLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // The buddy ties the label to its field, so accessibility tools can name the field by it.
    label->setBuddy(buddy);
    return label;
}

} // namespace

TunnelEditorDialog::TunnelEditorDialog(Variant variant, const QString& name, const QString& configText,
                                       QWidget* parent)
    : QDialog(parent)
{
    const VariantTexts texts = textsOf(variant);
    setWindowTitle(QString::fromUtf8(texts.title));
    setModal(true);

    m_name = new QLineEdit(name, this);
    m_name->setPlaceholderText(QStringLiteral("e.g. Work Tunnel"));
    m_config = new QPlainTextEdit(this);
    m_config->setPlainText(configText);
    m_config->setPlaceholderText(QStringLiteral("[Interface]\nPrivateKey = ...\nAddress = ..."));
    m_config->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_config->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int lineHeight = m_config->fontMetrics().lineSpacing();
    // Measured after the fixed-width font is set, because the line height depends on it. Ten lines
    // plus margin and frame at top and bottom: a line spacing of 17, a margin of 4 and a frame of
    // 1 give 170 + 8 + 2 = 180 pixels.
    m_config->setFixedHeight(lineHeight * 10 + 2 * int(m_config->document()->documentMargin()) +
                             2 * m_config->frameWidth());

    auto* heading = new QLabel(windowTitle(), this);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setButtonKind(m_cancel, ButtonKind::Text);
    m_confirm = new QPushButton(QString::fromUtf8(texts.confirm), this);
    setButtonKind(m_confirm, ButtonKind::Filled);
    // Push buttons in a QDialog are auto-default, so Enter in the name field would press one of
    // them. With this off for both, Enter there neither starts a check nor closes the dialog.
    m_confirm->setDefault(false);
    m_confirm->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &TunnelEditorDialog::confirmRequested);
    m_problem = new QLabel(this);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    // Lets the user select the problem text and copy it.
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextRole(m_problem, TextRole::Error);
    m_problem->setVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(4);
    column->addWidget(heading);
    column->addSpacing(12);
    column->addWidget(fieldLabel(QStringLiteral("Name"), m_name, this));
    column->addWidget(m_name);
    column->addSpacing(12);
    column->addWidget(fieldLabel(QStringLiteral("Config (.conf)"), m_config, this));
    column->addWidget(m_config);
    column->addSpacing(8);
    column->addWidget(m_problem);
    column->addSpacing(4);
    column->addLayout(buttons);
    // The 48 are the side margins of 24 each, which leaves 720 for the fields.
    setFixedWidth(720 + 48);
}

// An empty text clears the last refusal, for instance before a new check.
void TunnelEditorDialog::showProblem(const QString& text)
{
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
}

// Cancel stays enabled, so the dialog can close while a check is running and the owner must expect
// its answer afterwards. The fields become read-only rather than disabled, so their text can still
// be selected.
void TunnelEditorDialog::setChecking(bool checking)
{
    m_confirm->setEnabled(!checking);
    // What is checked is what gets saved.
    m_name->setReadOnly(checking);
    m_config->setReadOnly(checking);
}

} // namespace velkor

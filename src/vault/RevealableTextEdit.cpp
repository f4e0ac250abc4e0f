/*
 * A multi-line secret field that swaps between a text editor and an opaque-to-content cover of the
 * same size. Two facts decide what is seen: m_revealed and whether the document is empty. Each
 * change of either ends in refresh(), which picks the page and sets up the Show/Hide button. The
 * button is created here but left out of this widget's layout, so the form has to place it.
 */
#include "vault/RevealableTextEdit.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "widgets/GlyphIcon.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

RevealableTextEdit::RevealableTextEdit(int visibleLines, QWidget* parent) : QWidget(parent)
{
    m_editor = new QPlainTextEdit(this);
    m_editor->setTabChangesFocus(true);
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The font is set first because the height is measured from it: 5 lines at 17 px give 5 * 17 +
    // 24 = 109 px. The cover gets the same height, so revealing does not move the form.
    const int height = visibleLines * m_editor->fontMetrics().lineSpacing() + 24;
    m_editor->setFixedHeight(height);

    m_cover = new QFrame(this);
    m_cover->setObjectName(QStringLiteral("secretCover"));
    m_cover->setFixedHeight(height);
    const AppTheme theme = AppTheme::of(parent);
    // The rule names the object because QLabel is a QFrame too, and a plain QFrame rule would also
    // draw a border round the note.
    m_cover->setStyleSheet(QStringLiteral("QFrame#secretCover { border: 1px solid %1; border-radius: %2px; }")
                               .arg(theme.fieldBorder().name(QColor::HexArgb))
                               .arg(qRound(theme.cornerRadius)));
    auto* coverLayout = new QVBoxLayout(m_cover);
    coverLayout->setAlignment(Qt::AlignCenter);
    auto* lock = new GlyphIcon(AppIcons::keychainIcon, 24,
                               [](const AppTheme& t) { return t.colors.onSurfaceVariant; });
    coverLayout->addWidget(lock, 0, Qt::AlignHCenter);
    auto* note = new QLabel(QStringLiteral("Hidden. Choose Show to see or change it."), m_cover);
    note->setTextFormat(Qt::PlainText);
    setTextRole(note, TextRole::Muted);
    coverLayout->addWidget(note, 0, Qt::AlignHCenter);

    auto* holder = new QWidget(this);
    m_stack = new QStackedLayout(holder);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_editor);
    m_stack->addWidget(m_cover);

    m_toggle = new QPushButton(this);
    setButtonKind(m_toggle, ButtonKind::Text);
    // In a dialog, an auto-default button could be pressed by Enter and reveal the text.
    m_toggle->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(holder);

    connect(m_toggle, &QPushButton::clicked, this, [this] { setRevealed(!m_revealed); });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // Text typed into the open field is already in view: keep it open.
        if (!isCovered())
            m_revealed = true;
        refresh();
        Q_EMIT textChanged();
    });
    refresh();
}

QString RevealableTextEdit::text() const
{
    return m_editor->toPlainText();
}

void RevealableTextEdit::setText(const QString& text)
{
    // setPlainText() fires the textChanged handler, which may set m_revealed to true when the
    // field was open. Clearing the flag has to come afterwards, or new text in an empty field
    // would stay visible.
    m_editor->setPlainText(text);
    m_revealed = false;
    refresh();
}

void RevealableTextEdit::setRevealed(bool revealed)
{
    m_revealed = revealed;
    refresh();
    // By now refresh() has brought the editor to the front, so the focus goes to a visible field.
    if (revealed)
        m_editor->setFocus(Qt::OtherFocusReason);
}

bool RevealableTextEdit::isCovered() const
{
    return m_stack->currentWidget() == m_cover;
}

// Text that is not revealed gets the cover and "Show"; revealed text gets the editor and "Hide".
// An empty field always shows the editor, and its button is hidden unless m_revealed is set, as
// after the user deletes everything.
void RevealableTextEdit::refresh()
{
    const bool empty = m_editor->document()->isEmpty();
    m_stack->setCurrentWidget(!m_revealed && !empty ? m_cover : m_editor);
    m_toggle->setText(m_revealed ? QStringLiteral("Hide") : QStringLiteral("Show"));
    m_toggle->setVisible(m_revealed || !empty);
}

} // namespace velkor

/*
 * Lets the user pick one open session or one host from a searchable list and hands the pick back
 * to a coroutine. The constructor keeps both lists unchanged, and every edit of the search text
 * makes rebuild() throw the rows away and build them again from those lists. A click on a row goes
 * through choose(), which stores the id and accepts the dialog; Cancel rejects it. The awaiting
 * function at the end owns the dialog's lifetime: it creates it, waits, copies the answer out and
 * deletes it.
 */
#include "sessions/AddToSplitGroupDialog.h"

#include <functional>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "platform/DialogAwait.h"
#include "widgets/AppIcons.h"
#include "widgets/DialogChrome.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GlyphIcon.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

namespace {

// One row: an icon, the host's title and under it username@host:port; a click chooses it.
class ChoiceRow final : public QPushButton
{
public:
    // The button has no text or icon of its own; its content is child widgets in a layout. That is
    // why the accessible name is set by hand: a screen reader would otherwise find no button text
    // to read.
    ChoiceRow(const AppIcon& icon, const VaultHost& host, QWidget* parent) : QPushButton(parent)
    {
        setButtonKind(this, ButtonKind::Text);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(52);
        setAccessibleName(host.title());
        auto* title = new ElidedLabel(1, this);
        title->setText(host.title());
        auto* address = new ElidedLabel(1, this);
        address->setTone(ElidedLabel::Tone::Muted);
        address->setText(hostAddressText(host));
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        texts->addWidget(title);
        texts->addWidget(address);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(12);
        auto* glyph = new GlyphIcon(icon, 22, {}, this);
        row->addWidget(glyph, 0, Qt::AlignVCenter);
        row->addLayout(texts, 1);
        // Makes the whole row one click target: the pointer reaches the button itself even over
        // the icon or the labels.
        for (QWidget* child :
             {static_cast<QWidget*>(glyph), static_cast<QWidget*>(title), static_cast<QWidget*>(address)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // QPushButton works out its hint from its own text and icon, both empty here, and ignores a
    // layout placed in it. The height therefore comes from the layout, so two lines of a large
    // font are not cut off; the minimum height of 52 still applies.
    QSize sizeHint() const override
    {
        return {QPushButton::sizeHint().width(), layout()->sizeHint().height()};
    }
};

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setWeight(QFont::DemiBold);
    label->setFont(bold);
    return label;
}

} // namespace

// m_list starts without a parent because the scroll area takes ownership of it below. The first
// rebuild() must come after m_listLayout is created, since it fills that layout.
AddToSplitGroupDialog::AddToSplitGroupDialog(QList<SessionPtr> sessions, QList<VaultHost> hosts,
                                             QWidget* parent)
    : QDialog(parent), m_sessions(std::move(sessions)), m_hosts(std::move(hosts)),
      m_search(new QLineEdit(this)), m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_list(new QWidget)
{
    setModal(true);
    // A frameless card centred on the window, as every dialog of the app.
    QLabel* title = addDialogHeadline(this, QStringLiteral("Add to split group"));

    m_search->setPlaceholderText(QStringLiteral("Search by name, host, or address…"));
    m_search->addAction(AppIcons::icon(AppIcons::searchIcon, palette().color(QPalette::PlaceholderText)),
                        QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });

    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list already has its layout at this point; QScrollArea needs it set before the widget is
    // handed over.
    scroll->setWidget(m_list);
    // The list lies on the dialog's own surface.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));

    setButtonKind(m_cancel, ButtonKind::Text);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);

    auto* content = new QWidget(this);
    // The fixed size keeps the dialog from growing or shrinking as the search changes the number
    // of rows.
    content->setFixedSize(520, 520);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(m_search);
    column->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(content);
    layout->addLayout(buttons);
    rebuild();
    m_search->setFocus(Qt::OtherFocusReason);
}

bool AddToSplitGroupDialog::matchesSearch(const VaultHost& host, const QString& query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    const QString text = host.title() + QLatin1Char(' ') + host.username() + QLatin1Char(' ') + host.host() +
                         QLatin1Char(' ') + QString::number(host.port());
    return text.toLower().contains(q);
}

void AddToSplitGroupDialog::choose(SplitGroupChoice choice)
{
    // The choice is stored before accept(), because whoever waits for the dialog reads it once the
    // result is in.
    m_choice = std::move(choice);
    accept();
}

void AddToSplitGroupDialog::rebuild()
{
    // takeAt() passes on the layout item but not its widget, so each is freed separately, the
    // widget later from the event loop. Spacings and the stretch are items without a widget.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // These point at the widgets just scheduled for deletion, so they are reset before new ones
    // are added.
    m_sessionRows.clear();
    m_hostRows.clear();
    m_sessionsHeading = nullptr;
    m_noHosts = nullptr;
    const QString query = m_search->text();

    QList<SessionPtr> sessions;
    for (const SessionPtr& session : std::as_const(m_sessions)) {
        if (matchesSearch(session->host(), query))
            sessions.append(session);
    }
    // Matches are gathered first so that the heading and its spacing appear only when a session is
    // left to show. The "Hosts" heading below stays in either case.
    if (!sessions.isEmpty()) {
        m_sessionsHeading = heading(QStringLiteral("Open sessions"), m_list);
        m_listLayout->addWidget(m_sessionsHeading);
        m_listLayout->addSpacing(6);
        for (const SessionPtr& session : std::as_const(sessions)) {
            auto* row = new ChoiceRow(AppIcons::sessionIcon, session->host(), m_list);
            // The click handler holds its own copy of the id, so it does not depend on the loop's
            // variables.
            const QString id = session->id();
            connect(row, &QPushButton::clicked, this,
                    [this, id] { choose({.sessionId = id, .hostId = std::nullopt}); });
            m_listLayout->addWidget(row);
            m_sessionRows.append(row);
        }
        m_listLayout->addSpacing(12);
    }

    m_listLayout->addWidget(heading(QStringLiteral("Hosts"), m_list));
    m_listLayout->addSpacing(6);
    for (const VaultHost& host : std::as_const(m_hosts)) {
        if (!matchesSearch(host, query))
            continue;
        auto* row = new ChoiceRow(AppIcons::hostIcon, host, m_list);
        const QString id = host.id();
        connect(row, &QPushButton::clicked, this,
                [this, id] { choose({.sessionId = std::nullopt, .hostId = id}); });
        m_listLayout->addWidget(row);
        m_hostRows.append(row);
    }
    // Covers both an empty host list and a search that filters out every host.
    if (m_hostRows.isEmpty()) {
        m_noHosts = new QLabel(QStringLiteral("No matching hosts found."), m_list);
        m_noHosts->setTextFormat(Qt::PlainText);
        setTextRole(m_noHosts, TextRole::Muted);
        m_listLayout->addWidget(m_noHosts);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    m_listLayout->addStretch(1);
}

QCoro::Task<std::optional<SplitGroupChoice>>
showAddToSplitGroupDialog(QWidget* parent, QList<std::shared_ptr<WorkspaceSession>> sessions,
                          QList<VaultHost> hosts)
{
    // The parent may destroy the dialog while the coroutine is suspended; the QPointer then turns
    // null, which is checked after the wait before the dialog is touched.
    const QPointer<AddToSplitGroupDialog> dialog =
        new AddToSplitGroupDialog(std::move(sessions), std::move(hosts), parent);
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int result = co_await std::move(waiting);
    if (!dialog)
        co_return std::nullopt;
    // choice() returns a reference into the dialog, so the value is copied before the delete.
    std::optional<SplitGroupChoice> choice = result == QDialog::Accepted ? dialog->choice() : std::nullopt;
    delete dialog.data();
    co_return choice;
}

} // namespace velkor

/*
 * Builds the log page: a header with three verbosity segments above a card that shows either the
 * list or the "No logs yet" label. Entries go in through setLogs(), which fills the model and then
 * picks the visible page of the stack. Verbosity runs both ways: a click is reported through the
 * callback, while setVerbosity() only moves the checked segment. The timestamp and icon helpers
 * here are also what the list model uses for its rows.
 */
#include "settings/LogsPage.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/LogEntryDelegate.h"
#include "settings/LogEntryListModel.h"
#include "settings/SettingsControls.h"
#include "widgets/AppCard.h"
#include "widgets/PageHeader.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

// Prints the fields as they stand without converting the zone, so the caller passes local time.
// Case matters in the pattern: MM is the month, mm the minutes, HH the 24-hour clock.
QString formatLogTimestamp(const QDateTime& local)
{
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

AppIcon logKindIcon(const LogEntry& entry)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind that has no icon yet.
    switch (entry.kind()) {
    case LogKind::SystemMaintenance:
        return AppIcons::maintenanceIcon;
    case LogKind::AppTunnelConnected:
    case LogKind::SshConnected:
        return AppIcons::connectedIcon;
    case LogKind::AppTunnelDisconnected:
    case LogKind::SshDisconnected:
        return AppIcons::disconnectedIcon;
    case LogKind::AppTunnelError:
    case LogKind::SshError:
        return AppIcons::errorIcon;
    case LogKind::SnippetRun:
        return AppIcons::runIcon;
    case LogKind::MacroRecord:
        return AppIcons::recordIcon;
    case LogKind::MacroRun:
        return AppIcons::macrosIcon;
    case LogKind::VaultMutation:
        return AppIcons::editIcon;
    case LogKind::SearchFunction:
        return AppIcons::searchIcon;
    }
    // Reached only by a value that matches no case above.
    return AppIcons::maintenanceIcon;
}

LogsPage::LogsPage(std::function<void(LogVerbosity)> onVerbosityChanged, QWidget* parent)
    : QWidget(parent), m_onVerbosityChanged(std::move(onVerbosityChanged))
{
    QLabel* title = makePageTitle(QStringLiteral("Logs"), this);

    // The segmented choice: exactly one segment on, never none.
    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("logVerbositySegments"));
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    m_segments = new QButtonGroup(this);
    // A click on the checked segment leaves it checked, as an exclusive group does not let the
    // user switch it off.
    m_segments->setExclusive(true);
    const AppTheme theme = AppTheme::of(this);
    const struct
    {
        LogVerbosity verbosity;
        const char* label;
        AppIcon icon;
    } choices[] = {{LogVerbosity::Verbose, "Verbose", AppIcons::verboseIcon},
                   {LogVerbosity::Minimal, "Minimal", AppIcons::minimalIcon},
                   {LogVerbosity::ErrorsOnly, "Errors", AppIcons::failedIcon}};
    for (const auto& choice : choices) {
        auto* button = new QToolButton(segments);
        button->setText(QString::fromLatin1(choice.label));
        button->setIcon(AppIcons::icon(choice.icon, theme.colors.onSurface));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setObjectName(QStringLiteral("logVerbositySegment"));
        // The enum value serves as the button's id, which lets idClicked, setVerbosity() and
        // segment() convert with a plain cast. It must not be -1, which QButtonGroup takes as a
        // request to pick an id itself.
        m_segments->addButton(button, int(choice.verbosity));
        segmentsLayout->addWidget(button);
    }
    const QString segmentStyle = QStringLiteral("QToolButton { border: 1px solid %1; padding: 4px 12px; "
                                                "border-radius: 0; background: transparent; }"
                                                "QToolButton:checked { background: %2; color: %3; }")
                                     .arg(theme.colors.outline.name(), theme.colors.secondaryContainer.name(),
                                          theme.colors.onSecondaryContainer.name());
    segments->setStyleSheet(segmentStyle);
    // idClicked comes from clicks, not from setChecked(), so showing a verbosity from outside does
    // not call back and start a loop.
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_onVerbosityChanged)
            m_onVerbosityChanged(LogVerbosity(id));
    });

    auto* header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(segments);

    m_model = new LogEntryListModel(this);
    m_list = new QListView;
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is made its parent.
    m_list->setItemDelegate(new LogEntryDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows differ in height, as a message takes one or two lines, so the view must ask sizeHint()
    // for each instead of reusing the first answer.
    m_list->setUniformItemSizes(false);
    m_list->setWordWrap(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_empty = plainLabel(QStringLiteral("No logs yet"), nullptr, TextRole::Muted);
    m_empty->setAlignment(Qt::AlignCenter);
    m_body = new QStackedWidget;
    // Adding the list and the label to the stack also makes it their parent; both were created
    // without one.
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);
    auto* card = new AppCard(m_body, {}, std::nullopt, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(pageContentMargins());
    layout->setSpacing(14);
    layout->addLayout(header);
    layout->addWidget(card, 1);
    // The model is already empty and returns early, but this call also brings the label to the
    // front. It needs m_model and m_body to exist.
    setLogs({});
    // The group starts with no segment checked; this gives it its first choice without calling
    // back.
    setVerbosity(LogVerbosity::Minimal);
}

void LogsPage::setLogs(const QList<LogEntry>& logs)
{
    m_model->setLogs(logs);
    // The cast gives both branches one type, since QLabel* and QListView* do not convert to each
    // other.
    m_body->setCurrentWidget(logs.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
}

void LogsPage::setVerbosity(LogVerbosity verbosity)
{
    // A value without a segment finds no button and leaves the choice as it was.
    if (QAbstractButton* button = m_segments->button(int(verbosity)))
        button->setChecked(true);
}

QToolButton* LogsPage::segment(LogVerbosity verbosity) const
{
    return qobject_cast<QToolButton*>(m_segments->button(int(verbosity)));
}

} // namespace velkor

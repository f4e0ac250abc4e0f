#pragma once

#include <functional>

#include <QDateTime>
#include <QList>
#include <QWidget>

#include "core/logs/LogEntry.h"
#include "core/logs/LogVerbosity.h"
#include "widgets/AppIcons.h"

class QButtonGroup;
class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

namespace velkor {

class LogEntryListModel;

// "2025-02-03 09:05": the local time of a log entry.
QString formatLogTimestamp(const QDateTime& local);
// The icon of the entry's kind.
AppIcon logKindIcon(const LogEntry& entry);

// The Logs section: the in-memory log, newest first, and the verbosity as a three-way choice. It
// holds nothing of its own; the home state gives the entries and the verbosity on every change.
class LogsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogsPage)

public:
    explicit LogsPage(std::function<void(LogVerbosity)> onVerbosityChanged, QWidget* parent = nullptr);

    // logs oldest first, as the home state holds them.
    void setLogs(const QList<LogEntry>& logs);
    void setVerbosity(LogVerbosity verbosity);

    QToolButton* segment(LogVerbosity verbosity) const;
    QListView* list() const { return m_list; }
    QLabel* emptyLabel() const { return m_empty; }
    LogEntryListModel* model() const { return m_model; }

private:
    std::function<void(LogVerbosity)> m_onVerbosityChanged;
    QButtonGroup* m_segments = nullptr;
    QStackedWidget* m_body = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    LogEntryListModel* m_model = nullptr;
};

} // namespace velkor

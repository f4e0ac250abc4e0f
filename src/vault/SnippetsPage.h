#pragma once

#include <functional>

#include <QList>
#include <QWidget>

#include "core/model/Snippet.h"

class QScrollArea;

namespace velkor {

class AppCard;
class CardGrid;

struct SnippetsPageActions
{
    std::function<void()> createSnippet;
    std::function<void(const Snippet&)> editSnippet;
    std::function<void(const Snippet&)> deleteSnippet;
    std::function<void(const Snippet&)> runSnippet;
};

// The snippets section: one card per snippet with its trigger, a run button (enabled while an SSH
// session is active) and the actions menu; a tap on a card edits the snippet.
class SnippetsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnippetsPage)

public:
    static constexpr int cardHeight = 64;

    explicit SnippetsPage(SnippetsPageActions actions, QWidget* parent = nullptr);

    void setData(QList<Snippet> snippets, bool canRun);
    const QList<Snippet>& snippets() const { return m_snippets; }
    bool canRun() const { return m_canRun; }

    CardGrid* grid() const { return m_grid; }
    AppCard* emptyCard() const { return m_emptyCard; }

private:
    SnippetsPageActions m_actions;
    QList<Snippet> m_snippets;
    bool m_canRun = false;
    QScrollArea* m_scroll = nullptr;
    CardGrid* m_grid = nullptr;
    AppCard* m_emptyCard = nullptr;
};

} // namespace velkor

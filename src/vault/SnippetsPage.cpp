#include "vault/SnippetsPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "vault/CardGrid.h"
#include "vault/CardMenu.h"
#include "vault/PageParts.h"
#include "widgets/AppCard.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GlyphIcon.h"
#include "widgets/IconButton.h"

namespace velkor {

namespace {

class SnippetCardContent final : public QWidget
{
public:
    SnippetCardContent(std::function<void(const Snippet&, const QString&)> onAction)
        : m_onAction(std::move(onAction))
    {
        m_name = pageParts::makeCardName(this);
        m_trigger = pageParts::makeCardDetail(this);
        m_run = new IconButton(AppIcons::runIcon, QStringLiteral("Run in active session"), this);
        connect(m_run, &QToolButton::clicked, this, [this] { m_onAction(m_snippet, QStringLiteral("run")); });
        QHBoxLayout* row =
            pageParts::makeCardRow(this, new GlyphIcon(AppIcons::snippetsIcon, 24), {m_name, m_trigger});
        row->addWidget(m_run, 0, Qt::AlignVCenter);
        row->addWidget(makeCardMenuButton(this, QStringLiteral("Snippet actions"),
                                          {{QStringLiteral("Edit"), QStringLiteral("edit")},
                                           {QStringLiteral("Delete"), QStringLiteral("delete")}},
                                          [this](const QString& value) { m_onAction(m_snippet, value); }),
                       0, Qt::AlignVCenter);
    }
    void bind(const Snippet& snippet, bool canRun)
    {
        m_snippet = snippet;
        m_name->setText(snippet.name());
        const QString trigger = snippet.trigger().trimmed();
        m_trigger->setText(trigger.isEmpty() ? QString() : QStringLiteral("Trigger: ") + trigger);
        m_trigger->setVisible(!trigger.isEmpty());
        m_run->setEnabled(canRun);
        const QString tip =
            canRun ? QStringLiteral("Run in active session") : QStringLiteral("Open a session to run");
        m_run->setToolTip(tip);
        m_run->setAccessibleName(tip);
    }
    const Snippet& snippet() const { return m_snippet; }

private:
    std::function<void(const Snippet&, const QString&)> m_onAction;
    Snippet m_snippet;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_trigger = nullptr;
    IconButton* m_run = nullptr;
};

} // namespace

SnippetsPage::SnippetsPage(SnippetsPageActions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("snippetsPage"));
    const pageParts::Column page = pageParts::makeColumn(this);
    m_scroll = page.scroll;
    QWidget* column = page.content;
    QVBoxLayout* layout = page.layout;
    auto* add = new IconButton(AppIcons::addIcon, QStringLiteral("New snippet"), column);
    connect(add, &QToolButton::clicked, this, [this] { m_actions.createSnippet(); });
    pageParts::addHeader(page, QStringLiteral("Snippets"))->addWidget(add);

    auto* emptyText = new QLabel(QStringLiteral("No snippets yet"));
    emptyText->setTextFormat(Qt::PlainText);
    emptyText->setContentsMargins(12, 12, 12, 12);
    m_emptyCard = new AppCard(emptyText, {}, std::nullopt, column);
    layout->addWidget(m_emptyCard);

    m_grid = new CardGrid(
        {{0, 1}}, cardHeight,
        [this](QWidget* parent) {
            auto* content = new SnippetCardContent([this](const Snippet& snippet, const QString& action) {
                if (action == QLatin1String("edit"))
                    m_actions.editSnippet(snippet);
                else if (action == QLatin1String("delete"))
                    m_actions.deleteSnippet(snippet);
                else if (action == QLatin1String("run") && m_canRun)
                    m_actions.runSnippet(snippet);
            });
            return new AppCard(
                content, [this, content] { m_actions.editSnippet(content->snippet()); }, std::nullopt,
                parent);
        },
        [this](QWidget* card, qsizetype index) {
            static_cast<SnippetCardContent*>(static_cast<AppCard*>(card)->child())
                ->bind(m_snippets.at(index), m_canRun);
        },
        column);
    m_grid->setObjectName(QStringLiteral("snippetGrid"));
    layout->addWidget(m_grid);
    layout->addStretch(1);
    m_grid->setScrollArea(m_scroll);
    setData({}, false);
}

void SnippetsPage::setData(QList<Snippet> snippets, bool canRun)
{
    m_snippets = std::move(snippets);
    m_canRun = canRun;
    m_emptyCard->setVisible(m_snippets.isEmpty());
    m_grid->setCount(m_snippets.size());
}

} // namespace velkor

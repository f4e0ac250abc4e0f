#include "vault/SnippetsPage.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "vault/CardGrid.h"
#include "vault/PageParts.h"
#include "vault/RunCardContent.h"
#include "widgets/AppCard.h"
#include "widgets/ElidedLabel.h"
#include "widgets/IconButton.h"

namespace velkor {

namespace {

class SnippetCardContent final : public RunCardContent
{
public:
    explicit SnippetCardContent(std::function<void(const Snippet&, const QString&)> onAction)
        : RunCardContent(AppIcons::snippetsIcon, true, QStringLiteral("Snippet actions"),
                         {{QStringLiteral("Edit"), QStringLiteral("edit")},
                          {QStringLiteral("Delete"), QStringLiteral("delete")}},
                         [this](const QString& action) { m_onChosen(m_snippet, action); }),
          m_onChosen(std::move(onAction))
    {}

    void bind(const Snippet& snippet, bool canRun)
    {
        m_snippet = snippet;
        name()->setText(snippet.name());
        const QString trigger = snippet.trigger().trimmed();
        detail()->setText(trigger.isEmpty() ? QString() : QStringLiteral("Trigger: ") + trigger);
        detail()->setVisible(!trigger.isEmpty());
        setCanRun(canRun);
    }
    const Snippet& snippet() const { return m_snippet; }

private:
    std::function<void(const Snippet&, const QString&)> m_onChosen;
    Snippet m_snippet;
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

    m_emptyCard = pageParts::addEmptyCard(page, QStringLiteral("No snippets yet"));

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

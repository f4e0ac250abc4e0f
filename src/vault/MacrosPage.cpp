/*
 * Shows the saved macros as a grid of cards and turns clicks into calls on the handlers passed in
 * by the owner. Data goes one way: setData() stores a snapshot, and the grid's bind callback reads
 * that snapshot to fill each card. Clicks go the other way, from a card's run button or menu as an
 * action string, through the page's dispatcher, to the matching handler. The page changes no macro
 * itself, so a new state shows up only with the next setData().
 */
#include "vault/MacrosPage.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include "vault/CardGrid.h"
#include "vault/CardMenu.h"
#include "vault/PageParts.h"
#include "vault/RunCardContent.h"
#include "widgets/AppCard.h"
#include "widgets/ElidedLabel.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

class MacroCardContent final : public RunCardContent
{
public:
    // The menu values are the strings the page's dispatcher compares, so both must change
    // together. The lambda handed to the base uses m_onChosen before that member is built, which
    // works because it runs only on a later press.
    explicit MacroCardContent(std::function<void(const Macro&, const QString&)> onAction)
        : RunCardContent(AppIcons::macrosIcon, false, QStringLiteral("Macro actions"),
                         {{QStringLiteral("Record"), QStringLiteral("record")},
                          {QStringLiteral("Edit"), QStringLiteral("edit")},
                          {QStringLiteral("Delete"), QStringLiteral("delete")}},
                         [this](const QString& action) { m_onChosen(m_macro, action); }),
          m_onChosen(std::move(onAction))
    {}

    void bind(const Macro& macro, const MacrosPageData& data)
    {
        // The card keeps its own copy, so a later click acts on the macro it was last bound to.
        m_macro = macro;
        name()->setText(macro.name());
        setCanRun(data.canRun);
        QAction* record = recordAction();
        const bool selected = data.selectedMacroId == macro.id();
        // While macro A records, A's entry reads "Recording…" and the others keep "Record"; all of
        // them are disabled until recording ends.
        record->setText(data.recording && data.recordingMacroId == macro.id() ? QStringLiteral("Recording…")
                                                                              : QStringLiteral("Record"));
        record->setEnabled(selected && !data.recording);
        // Why the entry is greyed: recording goes into the selected macro.
        menuButton()->menu()->setToolTipsVisible(true);
        // The hint appears only when selecting the card would help. During a recording it would
        // not, so the tooltip just repeats the label.
        record->setToolTip(!selected && !data.recording
                               ? QStringLiteral("Click this macro's card first to record into it.")
                               : record->text());
    }

    // Relies on Record being the first entry in the constructor's menu list.
    QAction* recordAction() const { return menuButton()->menu()->actions().first(); }
    const Macro& macro() const { return m_macro; }

private:
    std::function<void(const Macro&, const QString&)> m_onChosen;
    Macro m_macro;
};

} // namespace

MacrosPage::MacrosPage(MacrosPageActions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("macrosPage"));
    const pageParts::Column page = pageParts::makeColumn(this);
    m_scroll = page.scroll;
    QWidget* column = page.content;
    QVBoxLayout* layout = page.layout;
    m_stop = new IconButton(AppIcons::stopIcon, QStringLiteral("Stop recording"), column);
    // The handlers are called without a check, and an empty std::function throws, so the owner
    // must set them all.
    connect(m_stop, &QToolButton::clicked, this, [this] { m_actions.stopRecording(); });
    m_new = new IconButton(AppIcons::addIcon, QStringLiteral("New macro"), column);
    connect(m_new, &QToolButton::clicked, this, [this] { m_actions.createMacro(); });
    QHBoxLayout* header = pageParts::addHeader(page, QStringLiteral("Macros"));
    header->addWidget(m_stop);
    header->addWidget(m_new);

    m_emptyCard = pageParts::addEmptyCard(page, QStringLiteral("No macros yet"));

    m_grid = new CardGrid(
        {{0, 1}}, cardHeight,
        [this](QWidget* parent) {
            // "run" comes from the run button, not the menu, and canRun is checked again here
            // against the current data. Unknown strings do nothing.
            auto* content = new MacroCardContent([this](const Macro& macro, const QString& action) {
                if (action == QLatin1String("edit"))
                    m_actions.editMacro(macro);
                else if (action == QLatin1String("delete"))
                    m_actions.deleteMacro(macro);
                else if (action == QLatin1String("record"))
                    m_actions.startRecording(macro);
                else if (action == QLatin1String("run") && m_data.canRun)
                    m_actions.runMacro(macro);
            });
            return new AppCard(
                content, [this, content] { m_actions.selectMacro(content->macro()); }, std::nullopt, parent);
        },
        [this](QWidget* card, qsizetype index) {
            // Both casts hold because the factory above builds exactly these types.
            auto* appCard = static_cast<AppCard*>(card);
            const Macro& macro = m_data.macros.at(index);
            static_cast<MacroCardContent*>(appCard->child())->bind(macro, m_data);
            const bool selected = m_data.selectedMacroId == macro.id();
            appCard->setColor(selected ? std::optional(AppTheme::of(appCard).colors.secondaryContainer)
                                       : std::nullopt);
            // Says in words what the colour shows, for screen readers.
            appCard->setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
        },
        column);
    m_grid->setObjectName(QStringLiteral("macroGrid"));
    layout->addWidget(m_grid);
    layout->addStretch(1);
    m_grid->setScrollArea(m_scroll);
    // Needs the buttons, the empty card and the grid to exist, so it comes last.
    setData({});
}

void MacrosPage::setData(MacrosPageData data)
{
    // Compared before the move replaces the old list. Going from 3 macros to 4 resizes the grid; 3
    // to 3 only rebinds, even if the macros differ.
    const bool countChanged = data.macros.size() != m_data.macros.size();
    m_data = std::move(data);
    m_stop->setVisible(m_data.recording);
    m_emptyCard->setVisible(m_data.macros.isEmpty());
    if (countChanged)
        m_grid->setCount(m_data.macros.size());
    else
        m_grid->rebind();
}

} // namespace velkor

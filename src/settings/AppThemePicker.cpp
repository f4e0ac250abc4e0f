/*
 * Lays out a heading and a wrapping row of preview cards for each brightness, dark first. A tap
 * goes from the card straight to the onSelect callback and does not mark the card itself; the mark
 * moves only when the owner calls setState with the new style. The cards are kept in one list,
 * which setState and card search by style.
 */
#include "settings/AppThemePicker.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/theme/ThemeBrightness.h"
#include "settings/AppThemePreviewCard.h"
#include "settings/SettingsControls.h"
#include "widgets/FlowLayout.h"

namespace velkor {

AppThemePicker::AppThemePicker(std::function<void(AppThemeStyle)> onSelect, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const ThemeBrightness brightness : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
        QLabel* heading = plainLabel(brightness == ThemeBrightness::Dark ? QStringLiteral("Dark themes")
                                                                         : QStringLiteral("Light themes"),
                                     this);
        QFont font = heading->font();
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        if (brightness == ThemeBrightness::Light)
            layout->addSpacing(6); // 14 px in all below the dark cards
        layout->addWidget(heading);
        FlowLayout* row = nullptr;
        layout->addWidget(wrappingRow(this, &row));
        // The full style list is walked once per brightness and filtered, so the cards keep the
        // list's order within each row.
        for (const AppThemeStyleInfo& info : appThemeStyles()) {
            if (info.brightness != brightness)
                continue;
            const AppThemeStyle style = info.style;
            // Every card holds its own copy of onSelect together with its style, so the callback
            // does not depend on the constructor's parameter.
            auto* card = new AppThemePreviewCard(style, [onSelect, style] {
                if (onSelect)
                    onSelect(style);
            });
            row->addWidget(card);
            m_cards.append(card);
        }
    }
}

void AppThemePicker::setState(AppThemeStyle selected, const CustomAppTheme& customDark,
                              const CustomAppTheme& customLight)
{
    for (AppThemePreviewCard* card : m_cards) {
        // Starts empty for each card, so only the two custom cards receive colours; the others
        // keep the theme built from their style alone.
        std::optional<CustomAppTheme> custom;
        if (card->style() == AppThemeStyle::CustomDark)
            custom = customDark;
        else if (card->style() == AppThemeStyle::CustomLight)
            custom = customLight;
        card->setState(card->style() == selected, custom);
    }
}

AppThemePreviewCard* AppThemePicker::card(AppThemeStyle style) const
{
    for (AppThemePreviewCard* card : m_cards) {
        if (card->style() == style)
            return card;
    }
    // Reached when no card has the style, so callers have to allow for null.
    return nullptr;
}

} // namespace velkor

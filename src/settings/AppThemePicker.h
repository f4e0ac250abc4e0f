#pragma once

#include <functional>

#include <QList>
#include <QWidget>

#include "core/theme/AppThemeStyle.h"
#include "core/theme/CustomAppTheme.h"

namespace velkor {

class AppThemePreviewCard;

// The eleven dark styles under "Dark themes" and the eleven light ones under "Light themes", one
// preview card each; a tap on a card chooses its style.
class AppThemePicker final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppThemePicker)

public:
    explicit AppThemePicker(std::function<void(AppThemeStyle)> onSelect, QWidget* parent = nullptr);

    void setState(AppThemeStyle selected, const CustomAppTheme& customDark,
                  const CustomAppTheme& customLight);
    const QList<AppThemePreviewCard*>& cards() const { return m_cards; }
    AppThemePreviewCard* card(AppThemeStyle style) const;

private:
    QList<AppThemePreviewCard*> m_cards;
};

} // namespace velkor

#pragma once

#include <functional>

#include <QList>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;

namespace velkor {

class IconButton;
class SuggestionChip;

// The bar of suggestions under the terminal: an icon, the suggestions as a row of chips that
// scrolls sideways (the first one highlighted), and a button that hides them. It keeps no state
// beyond what it was last given.
class AutocompletePopup final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutocompletePopup)

public:
    static constexpr int barHeight = 48;
    static constexpr int chipSpacing = 8;

    AutocompletePopup(std::function<void(const QString&)> onAccept, std::function<void()> onHide,
                      QWidget* parent = nullptr);

    void setInputs(const QStringList& suggestions, const QString& typedLine);
    const QStringList& suggestions() const { return m_suggestions; }
    QList<SuggestionChip*> chips() const;
    IconButton* hideButton() const { return m_hide; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(const QString&)> m_onAccept;
    std::function<void()> m_onHide;
    QStringList m_suggestions;
    QString m_typedLine;
    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QList<SuggestionChip*> m_chips;
    IconButton* m_hide;
};

} // namespace velkor

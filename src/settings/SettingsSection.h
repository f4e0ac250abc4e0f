#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace velkor {

// The titled card every settings tab is built from: the title 8 px above the content, in a card
// with 12 px corners, a faint outline and the high surface container colour.
class SettingsSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSection)

public:
    static constexpr int cornerRadius = 12;

    SettingsSection(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace velkor

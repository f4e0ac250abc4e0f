#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace velkor {

// A tab's body: a vertical, scrolling column of sections 12 px apart.
class SettingsTabColumn final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsTabColumn)

public:
    explicit SettingsTabColumn(QWidget* parent = nullptr);

    void addSection(QWidget* section);
    // Inserts before the section at index (to show a section between others).
    void insertSection(int index, QWidget* section);
    // Keeps the sections at the top when the tab is taller than they are.
    void finish();

private:
    QVBoxLayout* m_layout = nullptr;
};

} // namespace velkor

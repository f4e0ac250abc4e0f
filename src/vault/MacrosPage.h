#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QWidget>

#include "core/model/Macro.h"

class QScrollArea;

namespace velkor {

class AppCard;
class CardGrid;
class IconButton;

struct MacrosPageActions
{
    std::function<void()> createMacro;
    std::function<void(const Macro&)> editMacro;
    std::function<void(const Macro&)> deleteMacro;
    std::function<void(const Macro&)> runMacro;
    std::function<void(const Macro&)> selectMacro;
    std::function<void(const Macro&)> startRecording;
    std::function<void()> stopRecording;
};

struct MacrosPageData
{
    QList<Macro> macros;
    std::optional<QString> selectedMacroId;
    // The macro a running recording goes into.
    std::optional<QString> recordingMacroId;
    bool recording = false;
    // The active session is an SSH session.
    bool canRun = false;
};

// The macros section: one row per macro (tapping it selects the macro), with a run button while an
// SSH session is active and the actions menu (Record, Edit, Delete); "Stop recording" in the header
// while a recording runs.
class MacrosPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacrosPage)

public:
    static constexpr int cardHeight = 64;

    explicit MacrosPage(MacrosPageActions actions, QWidget* parent = nullptr);

    void setData(MacrosPageData data);
    const MacrosPageData& data() const { return m_data; }

    CardGrid* grid() const { return m_grid; }
    AppCard* emptyCard() const { return m_emptyCard; }
    IconButton* stopButton() const { return m_stop; }
    IconButton* newButton() const { return m_new; }

private:
    MacrosPageActions m_actions;
    MacrosPageData m_data;
    QScrollArea* m_scroll = nullptr;
    CardGrid* m_grid = nullptr;
    AppCard* m_emptyCard = nullptr;
    IconButton* m_stop = nullptr;
    IconButton* m_new = nullptr;
};

} // namespace velkor

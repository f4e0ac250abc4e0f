/*
 * Maps the home settings to the terminals' look and smart-terminal options, and builds the
 * workspace widget that follows them. The widget gets both mappings once while it is built and
 * again on each settingsChanged. A theme picked in the view goes the other way, as a task on the
 * settings slice.
 */
#include "app/HomeWorkspace.h"

#include <QPointer>

#include "app/HomePageState.h"
#include "app/HomeWorkspaceEnvironment.h"
#include "app/SectionPages.h"
#include "core/GuardedRun.h"
#include "sessions/WorkspaceView.h"
#include "widgets/CustomFonts.h"

namespace velkor {

SessionView::Look workspaceLook(const HomeSettings& settings)
{
    SessionView::Look look;
    look.colorScheme = settings.terminalColorScheme;
    look.themePresetId = settings.terminalThemeId;
    // The family is optional and is dereferenced only when it holds a value.
    look.textStyle.fontFamily = settings.terminalFontFamily
                                    ? CustomFonts::toolkitFamily(*settings.terminalFontFamily)
                                    : QStringLiteral("monospace");
    look.textStyle.fontSize = settings.terminalFontSize;
    look.textStyle.lineHeight = 1.2;
    look.textStyle.fallbackFamilies = {
        QStringLiteral("Menlo"),
        QStringLiteral("Monaco"),
        QStringLiteral("Consolas"),
        QStringLiteral("Liberation Mono"),
        QStringLiteral("Courier New"),
        QStringLiteral("Noto Sans Mono CJK SC"),
        QStringLiteral("Noto Sans Mono CJK TC"),
        QStringLiteral("Noto Sans Mono CJK KR"),
        QStringLiteral("Noto Sans Mono CJK JP"),
        QStringLiteral("Noto Sans Mono CJK HK"),
        QStringLiteral("Noto Color Emoji"),
        QStringLiteral("Noto Sans Symbols"),
        QStringLiteral("monospace"),
        QStringLiteral("sans-serif"),
    };
    return look;
}

SmartTerminalSettings smartTerminalSettings(const HomeSettings& settings)
{
    return {.enabled = settings.smartTerminalEnabled,
            .delayMs = settings.autocompleteDelayMs,
            .acceptKey = settings.autocompleteAcceptKey};
}

QWidget* buildWorkspaceView(HomePageState& state, QWidget* parent)
{
    auto* view = new WorkspaceView(state.workspaceSlice().workspace(), parent);
    // The trust and blocked dialogs open over the window that shows the workspace.
    state.workspaceSlice().environment().setDialogAnchor(view);
    HomePageState* s = &state;
    view->setClock(state.clock());
    const auto applyLook = [view, s] {
        view->setLook(workspaceLook(s->settingsSlice().settings()));
        view->setSmartTerminalSettings(smartTerminalSettings(s->settingsSlice().settings()));
    };
    // The view is the context object, so the connection ends with it and the captured raw pointer
    // to it is not used afterwards.
    QObject::connect(&state, &HomePageState::settingsChanged, view, applyLook);
    // The signal tells only of later changes; without this first call the view would keep its
    // defaults until a setting changes.
    applyLook();
    // The view stores this callback, and no connection ends it when the state goes, hence the
    // guarded pointer where applyLook has a raw one.
    const QPointer<HomePageState> guard(&state);
    view->setOnSelectTerminalTheme([guard](const QString& id) {
        if (guard)
            spawn(guard->settingsSlice().selectTerminalThemePreset(id));
    });
    return view;
}

} // namespace velkor

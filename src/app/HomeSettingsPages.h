#pragma once

class QWidget;

namespace velkor {

class FileDialogs;
class HomePageState;

// The Settings and Logs section pages bound to the home state: they redraw from its signals and
// change it only through its operations.
// The page uses the toolkit's file dialogs unless given others (which must outlive it).
QWidget* buildSettingsSectionPage(HomePageState& state, QWidget* parent, FileDialogs* dialogs = nullptr);
QWidget* buildLogsSectionPage(HomePageState& state, QWidget* parent);

} // namespace velkor

#pragma once

class QDialog;
class QLabel;
class QString;
class QWidget;

namespace velkor {

// The large headline a dialog shows its title in. The window drops its own title bar, so the
// title is not shown twice; the headline is where the dialog is dragged from.
QLabel* addDialogHeadline(QDialog* dialog, const QString& title);

// Centres a dialog on the app's main window; both forms below keep it so.
void centreDialogOnWindow(QWidget* dialog);

// A dialog without a headline keeps the window's title bar, with a close button only.
void useDialogTitleBar(QDialog* dialog);

// Grows a shown dialog to the height its wrapped text needs at its width, after a text in it was
// changed or shown: a window's minimum height ignores wrapping, so a new line of an error would
// otherwise be cut off.
void growToContent(QWidget* dialog);

} // namespace velkor

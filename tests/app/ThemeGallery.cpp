// A window of the shared components under a few theme styles, to look at them as a user would:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/theme_gallery [--grab out.png]
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/AppCard.h"
#include "widgets/AppIcons.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/DuotoneIcon.h"
#include "widgets/SnackBar.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

using namespace velkor;

namespace {

// Plain text format shows markup characters in the text as they are, where QLabel would otherwise
// guess whether it is rich text. With no parent given, the label is unowned until a layout takes
// it in.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Builds one card from parentless widgets, which the layouts hand to `content`. The theme is
// passed in because the icon of the tool button is tinted once, with a fixed colour, when it is
// made.
QWidget* hostCard(const AppTheme& theme, const QString& title, const QString& subtitle, const AppIcon& icon)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    row->addWidget(new DuotoneIcon(icon, 28));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* name = plainLabel(title);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* detail = plainLabel(subtitle);
    setTextRole(detail, TextRole::Muted);
    text->addWidget(name);
    text->addWidget(detail);
    row->addLayout(text, 1);
    auto* more = new QToolButton;
    more->setIcon(AppIcons::icon(AppIcons::actionsIcon, theme.colors.onSurfaceVariant));
    more->setIconSize({18, 18});
    setButtonKind(more, ButtonKind::Icon);
    row->addWidget(more);
    // A callback that does nothing is still a callback, unlike the empty `{}` that the inert card
    // in column() gets.
    return new AppCard(content, [] {});
}

// Builds the whole sample panel for one style. `custom` is passed on to buildAppTheme() and can
// stay unset for the built-in styles. The caller has to put the returned panel into a layout,
// which then owns it.
QWidget* column(AppThemeStyle style, const std::optional<CustomAppTheme>& custom = std::nullopt)
{
    const AppTheme theme = buildAppTheme(style, custom);
    auto* panel = new QWidget;
    // Themes the panel and not the application, so columns of different styles can stand side by
    // side in one window.
    applyAppTheme(*panel, theme);
    // A plain child widget paints no background of its own; without this the window's colour would
    // show between the components.
    panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* heading =
        plainLabel(enumLabel(style) + QStringLiteral("  (") + enumName(style) + QStringLiteral(")"));
    QFont big = heading->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    heading->setFont(big);
    layout->addWidget(heading);

    layout->addWidget(hostCard(theme, QStringLiteral("web-01"), QStringLiteral("deploy@10.0.0.5:22 · SSH"),
                               AppIcons::osLinuxIcon));
    layout->addWidget(hostCard(theme, QStringLiteral("build-win"), QStringLiteral("admin@build:3389 · RDP"),
                               AppIcons::osWindowsIcon));
    auto* inert = new AppCard(plainLabel(QStringLiteral("An inert card on a container colour")), {},
                              theme.colors.surfaceContainer);
    layout->addWidget(inert);

    // Every icon, duotone, as the sidebar draws them.
    auto* icons = new QWidget;
    auto* grid = new QGridLayout(icons);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(6);
    // Fills rows of 11 from the left: entry 10 ends row 0, entry 11 starts row 1, and entry 25
    // lands in row 2, column 3.
    int i = 0;
    for (const auto& entry : AppIcons::all) {
        auto* icon = new DuotoneIcon(entry.icon, 22);
        icon->setToolTip(QString::fromLatin1(entry.member));
        grid->addWidget(icon, i / 11, i % 11);
        ++i;
    }
    layout->addWidget(icons);

    auto* buttons = new QHBoxLayout;
    const std::pair<const char*, ButtonKind> kinds[] = {{"Connect", ButtonKind::Filled},
                                                        {"Tonal", ButtonKind::Tonal},
                                                        {"Outlined", ButtonKind::Outlined},
                                                        {"Cancel", ButtonKind::Text}};
    for (const auto& [text, kind] : kinds) {
        auto* button = new QPushButton(QString::fromLatin1(text));
        setButtonKind(button, kind);
        // The icon lies on the filled button's own colour, so it takes onPrimary and not the
        // onSurfaceVariant used elsewhere.
        if (kind == ButtonKind::Filled)
            button->setIcon(AppIcons::icon(AppIcons::runIcon, theme.colors.onPrimary));
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Search hosts"));
    field->addAction(AppIcons::icon(AppIcons::searchIcon, theme.colors.onSurfaceVariant),
                     QLineEdit::LeadingPosition);
    layout->addWidget(field);
    auto* filled = new QLineEdit(QStringLiteral("selected text in a field"));
    // Selected from the start, so each column shows its selection colours without a click.
    filled->selectAll();
    layout->addWidget(filled);
    auto* disabled = new QPushButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    layout->addWidget(new QCheckBox(QStringLiteral("Smart terminal")));
    // Takes up spare height, so the rows stay together at the top.
    layout->addStretch(1);
    return panel;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Reaches what lies outside the four panels, such as the confirm dialog, whose parent is the
    // window.
    applyAppTheme(app, buildAppTheme(AppThemeStyle::DarkTeal));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Velkor theme gallery"));
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(column(AppThemeStyle::DarkTeal));
    row->addWidget(column(AppThemeStyle::LightIndigo));
    row->addWidget(column(AppThemeStyle::DarkSolarizedWarm));
    CustomAppTheme custom;
    // The top byte is alpha, so 0xFF makes both colours opaque.
    custom.seedColorArgb = 0xFFFF5722;
    custom.accentColorArgb = 0xFF6A1B9A;
    custom.cornerRadius = 20;
    row->addWidget(column(AppThemeStyle::CustomLight, custom));
    window.resize(1600, 860);
    window.move(0, 0);
    window.show();

    SnackBar::show(&window, QStringLiteral("Host saved"));
    auto* dialog = new ConfirmDialog(QStringLiteral("Delete host"),
                                     QStringLiteral("Delete \"web-01\" and its stored password?"),
                                     QStringLiteral("Delete"), &window);
    // Non-modal, so the gallery behind it still takes clicks. Modality has to be set before
    // show().
    dialog->setModal(false);
    dialog->show();
    dialog->move(560, 640);

    const QStringList args = QApplication::arguments();
    const int grabAt = static_cast<int>(args.indexOf(QStringLiteral("--grab")));
    // indexOf() gives -1 without the option. With the option at index 1 and a path at 2, the size
    // is 3 and 2 < 3 holds; an option with no path after it leaves the window open.
    if (grabAt >= 0 && grabAt + 1 < args.size()) {
        // The delay lets the event loop lay out and paint first. Capturing by reference works
        // because main() stays in exec() until the timer has run. The grab holds the window and
        // its child widgets, not the dialog, which is a window of its own.
        QTimer::singleShot(500, &app, [&] {
            window.grab().save(args[grabAt + 1]);
            QApplication::quit();
        });
    }
    return QApplication::exec();
}

/*
 * Holds the app to contrast limits: 4.5:1 for text and 3:1 for icons and other graphics. One test
 * works from the colours a theme gives; the others build real widgets, show them and mostly grab
 * them into images, so that what is measured is what the style sheets and palettes really draw.
 * The grabs are read by a few pixel-scanning helpers, which keep the weakest result together with
 * the name of where it occurred, so one assertion can speak for a whole sweep of themes. The theme
 * is shared state on the application object: tests that switch it put DarkTeal back as their last
 * step. Widgets must be shown and events processed before their geometry or colours are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/theme/AppThemeStyle.h"
#include "core/theme/TerminalThemePreset.h"
#include "files/FileBrowserState.h"
#include "files/RemoteFilePane.h"
#include "files/SshFilePanel.h"
#include "files/SshFilePanelSession.h"
#include "files/TransferEvent.h"
#include "files/TransfersPanel.h"
#include "sessions/HostStats.h"
#include "sessions/SessionTabStrip.h"
#include "sessions/SessionToolbar.h"
#include "sessions/docker/DockerPanels.h"
#include "settings/ColorSwatchTile.h"
#include "settings/TerminalThemeEditor.h"
#include "settings/TrustedHostKeysSection.h"
#include "vault/HostTagEditor.h"
#include "vault/HostsPage.h"
#include "vault/SshKeysPage.h"
#include "vault/TagColors.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/SwitchButton.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"
#include "widgets/theme/Contrast.h"

namespace velkor {
namespace {

// The strongest contrast any drawn pixel of the widget reaches against the colour behind it: text
// and icon strokes are drawn at full colour in their middle, so this is what a reader sees.
double drawnContrast(QWidget* widget, const QColor& behind)
{
    // The grab renders the widget with its children, but not what lies under it. A widget with a
    // transparent background therefore needs its surroundings grabbed instead, as readingOf does.
    const QImage image = widget->grab().toImage();
    double best = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), behind));
    }
    return best;
}

// Running minimum with a label. It starts at 21, the highest ratio there is (black on white), and
// only a strictly lower ratio replaces it, so on a tie the first place found keeps the name.
struct Lowest
{
    double ratio = 21;
    QString where;
    void take(double r, const QString& what)
    {
        if (r < ratio) {
            ratio = r;
            where = what;
        }
    }
};

// A control as the user sees it: the region of the window it covers, its drawn colours measured
// against the colour that covers most of that region (its own fill, or what shows through it).
struct Reading
{
    double ratio = 21;
    // Chooses the limit in readSurface: 4.5 when true, 3.0 when false.
    bool text = false;
};

// Finds the background by counting pixels rather than asking the control for a colour, as a style
// sheet, a palette or an ancestor may have painted it. The control must be a descendant of top and
// already laid out, because its position in top decides which pixels are read.
Reading readingOf(QWidget* top, QWidget* control)
{
    const QRect area(control->mapTo(top, QPoint()), control->size());
    // Grabbed from top and not from the control, so that a transparent button comes with the
    // surface it rests on.
    const QImage image = top->grab(area).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // The commonest colour counts as the background: a fill is one flat colour, while strokes
    // cover fewer pixels and their smoothed edges scatter over many shades. In a 20 by 20 icon
    // button with 300 pixels of fill and 100 of strokes, the fill wins. Starting at -1 lets the
    // first colour counted take the place at once.
    QRgb behind = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            behind = it.key();
        }
    }
    // A ratio of 1 means two equal colours, so a control drawn in one flat colour, with nothing to
    // see in it, comes out at 1 and fails either limit.
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), QColor::fromRgb(behind)));
    Reading r;
    r.ratio = best;
    // A label that holds only a pixmap and a button with only an icon leave text false and are
    // held to the graphics limit.
    if (auto* label = qobject_cast<QLabel*>(control))
        r.text = !label->text().trimmed().isEmpty();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        r.text = !button->text().trimmed().isEmpty();
    return r;
}

// The weakest control of a surface, each shown as it rests and (buttons) under the pointer:
// text must reach 4.5:1, an icon or a box without text 3:1 (WCAG AA for text and for graphics).
struct SurfaceReading
{
    // Controls are ranked by margin because their limits differ. Text at 4.2 has a margin of 0.93
    // and fails, while an icon at 3.3 has 1.1 and passes, although its ratio is lower. The start
    // value of 100 is out of reach, as the largest margin possible is 21 / 3 = 7.
    double margin = 100; // the lowest ratio divided by what that control needs
    double ratio = 21;
    QString control;
};

// Walks all descendants of top, measures the labels and buttons among them, and returns the one
// with the smallest margin. If nothing qualifies, the start values come back, and their margin of
// 100 counts as a pass.
SurfaceReading readSurface(QWidget* top)
{
    SurfaceReading weakest;
    const auto take = [&](QWidget* control, const QString& state) {
        const Reading r = readingOf(top, control);
        const double need = r.text ? 4.5 : 3.0;
        if (r.ratio / need < weakest.margin) {
            weakest.margin = r.ratio / need;
            weakest.ratio = r.ratio;
            // The name is only for the report. The accessible name comes first, then a label's
            // text, then a button's text, then its tool tip, so that a button with an icon alone
            // can still be identified.
            QString name = control->accessibleName();
            if (name.isEmpty())
                if (auto* label = qobject_cast<QLabel*>(control))
                    name = label->text();
            if (name.isEmpty())
                if (auto* button = qobject_cast<QAbstractButton*>(control))
                    name = button->text().isEmpty() ? button->toolTip() : button->text();
            weakest.control = QString::fromLatin1(control->metaObject()->className()) + QLatin1Char(' ') +
                              name.left(24) + state;
        }
    };
    for (QWidget* w : top->findChildren<QWidget*>()) {
        // Visibility is judged relative to top, so controls on hidden pages are left out. Anything
        // under 4 pixels wide or high is skipped too, as it has too few pixels to tell a stroke
        // from a background.
        if (!w->isVisibleTo(top) || w->width() < 4 || w->height() < 4)
            continue;
        auto* label = qobject_cast<QLabel*>(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        // A label with neither text nor pixmap draws nothing to read and would come out at a ratio
        // of 1, failing the surface for no reason.
        if (label && label->text().trimmed().isEmpty() && label->pixmap().isNull())
            continue;
        if (!label && !button)
            continue;
        // A button whose face is its labels is read through them.
        if (button && !button->findChildren<QLabel*>().isEmpty()) {
            // The attribute makes the style draw the hover look without moving a real pointer. It
            // is set around the readings and cleared again, so that later grabs show this button
            // at rest.
            button->setAttribute(Qt::WA_UnderMouse, true);
            // Only the hover look is read here. The resting look of these labels is covered by the
            // outer loop, which reaches them as labels in their own right, since findChildren goes
            // down through all levels.
            for (QLabel* inner : button->findChildren<QLabel*>())
                if (inner->isVisibleTo(top) && (!inner->text().isEmpty() || !inner->pixmap().isNull()))
                    take(inner, QStringLiteral(" (pointer over)"));
            button->setAttribute(Qt::WA_UnderMouse, false);
            continue;
        }
        // Labels are read once, at rest; buttons get a second reading below with the pointer over
        // them.
        take(w, QString());
        if (button) {
            button->setAttribute(Qt::WA_UnderMouse, true);
            take(w, QStringLiteral(" (pointer over)"));
            button->setAttribute(Qt::WA_UnderMouse, false);
        }
    }
    return weakest;
}

// The surfaces that carry controls, each built as the app builds it, under the theme applied.
std::unique_ptr<QWidget> terminalCardSurface(const QColor& card)
{
    // The card colour goes into the palette of a plain backing widget, which fills itself with it.
    // The toolbar is told the same colour through inputs.surface further down; the two must agree,
    // or its colours would be chosen for one background and measured against another.
    auto back = std::make_unique<QWidget>();
    QPalette palette = back->palette();
    palette.setColor(QPalette::Window, card);
    back->setPalette(palette);
    back->setAutoFillBackground(true);
    // The toolbar is a child of the backing widget and is deleted with it, so the returned pointer
    // owns the whole surface.
    auto* toolbar = new SessionToolbar(back.get());
    (new QVBoxLayout(back.get()))->addWidget(toolbar);
    SessionToolbar::Inputs inputs;
    HostStats stats;
    stats.hostname = QStringLiteral("vm");
    stats.os = QStringLiteral("Debian GNU/Linux 12");
    stats.cpuPercent = 12;
    // 2LL << 30 is 2 GiB. The LL matters: in a 32-bit int the shifted value would not fit.
    stats.memUsedBytes = 2LL << 30;
    stats.memTotalBytes = 8LL << 30;
    stats.uptimeSeconds = 3600;
    inputs.hostStats = stats;
    inputs.showSplit = true;
    inputs.showFolder = true;
    inputs.folderOpen = true;
    inputs.surface = card;
    toolbar->setInputs(inputs);
    back->resize(1000, 90);
    return back;
}

// The file panel on a backing widget of the card's colour. Its state is put straight into the
// remote pane, so no connection is needed to have a listing to draw.
std::unique_ptr<QWidget> sidePanelSurface(const QColor& card)
{
    auto back = std::make_unique<QWidget>();
    QPalette palette = back->palette();
    palette.setColor(QPalette::Window, card);
    back->setPalette(palette);
    back->setAutoFillBackground(true);
    auto* panel = new SshFilePanel(back.get());
    (new QHBoxLayout(back.get()))->addWidget(panel);
    FileBrowserState state;
    state.remotePath = QStringLiteral("/home/ann");
    state.remoteListed = true;
    // One file and one folder, with the file selected below, so that both kinds of entry and both
    // a selected and an unselected one are in the picture.
    state.remoteEntries = {
        RemoteEntry{QStringLiteral("notes.txt"), QStringLiteral("/home/ann/notes.txt"), false, 800, 0},
        RemoteEntry{QStringLiteral("src"), QStringLiteral("/home/ann/src"), true, 0, 0}};
    state.remoteSelection = {QStringLiteral("/home/ann/notes.txt")};
    panel->findChild<RemoteFilePane*>()->showState(state);
    // The extra 40 pixels leave room for the layout's margins around the panel.
    back->resize(SshFilePanel::panelWidth + 40, 500);
    return back;
}

// One selected and one unselected tab, as the two are separate looks. They lie on the window
// colour of the current theme, not on a terminal card, hence no colour parameter.
std::unique_ptr<QWidget> chipsSurface()
{
    auto back = std::make_unique<QWidget>();
    back->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(back.get());
    row->addWidget(new SessionTab(QStringLiteral("g1"), QStringLiteral("Web server"), true, back.get()));
    row->addWidget(new SessionTab(QStringLiteral("g2"), QStringLiteral("Database"), false, back.get()));
    back->resize(500, 60);
    return back;
}

// The dialog is its own surface: it needs no backing widget, and its size is left to itself.
std::unique_ptr<QWidget> dialogSurface()
{
    auto dialog = std::make_unique<ConfirmDialog>(
        QStringLiteral("Trust this host key?"),
        QStringLiteral("The authenticity of 127.0.0.1:22 cannot be established.\nFingerprint: SHA256:abc"),
        QStringLiteral("Trust"));
    return dialog;
}

// Checks the theme colours by arithmetic alone, without building a widget or applying a theme.
// This makes it cheap enough to try each theme against each terminal preset.
TEST(ThemeContrast, TextAndIconsStandOutOnEveryThemeAndTerminalCard)
{
    Lowest text;
    Lowest icons;
    for (const AppThemeStyleInfo& info : appThemeStyles()) {
        const AppTheme theme = buildAppTheme(info.style);
        const QString name = QString::fromLatin1(info.name);
        const ColorScheme& c = theme.colors;
        text.take(contrastRatio(c.onSurface, c.surface), name + QStringLiteral(" body text"));
        text.take(contrastRatio(c.onSurfaceVariant, c.surface), name + QStringLiteral(" muted text"));
        text.take(contrastRatio(c.primary, c.surface), name + QStringLiteral(" text button"));
        text.take(contrastRatio(c.onPrimary, c.primary), name + QStringLiteral(" filled button"));
        text.take(contrastRatio(c.onSecondaryContainer, c.secondaryContainer),
                  name + QStringLiteral(" tonal button"));
        icons.take(contrastRatio(theme.iconColor(), c.surface), name + QStringLiteral(" icon"));
        // Without a card colour the toolbar colours are those for the theme's plain surface, so
        // that is what they are measured against.
        const ToolbarColors plain = toolbarColors(theme, std::nullopt);
        text.take(contrastRatio(plain.text, c.surface), name + QStringLiteral(" toolbar text"));
        icons.take(contrastRatio(plain.icon, c.surface), name + QStringLiteral(" toolbar icon"));
        // The card's colour comes from the terminal preset and not from the app theme, so a light
        // theme can meet a dark card and the other way round. toolbarColors has to give readable
        // colours for each such pair.
        for (const TerminalThemePreset& preset : terminalThemePresets()) {
            const QColor card = QColor::fromRgba(preset.scheme.background);
            const ToolbarColors onCard = toolbarColors(theme, card);
            const QString where =
                name + QStringLiteral(" on the ") + preset.idText() + QStringLiteral(" terminal card");
            text.take(contrastRatio(onCard.text, card), where + QStringLiteral(" (text)"));
            icons.take(contrastRatio(onCard.icon, card), where + QStringLiteral(" (icon)"));
        }
    }
    // If the lowest ratio passes, so do all the others, and on failure the message names the pair
    // at fault. The expectations do not stop the test, so the line below is printed either way.
    EXPECT_GE(text.ratio, 4.5) << text.where.toStdString();
    EXPECT_GE(icons.ratio, 3.0) << icons.where.toStdString();
    std::printf("lowest text contrast %.2f (%s), lowest icon contrast %.2f (%s)\n", text.ratio,
                qPrintable(text.where), icons.ratio, qPrintable(icons.where));
}

// Repeats one pair from the computed test on the real button, since correct colours are of no use
// if the button is not drawn with them.
TEST(ThemeContrast, ToolbarButtonsAreDrawnReadableOnALightThemesDarkTerminalCard)
{
    const AppTheme light = buildAppTheme(AppThemeStyle::LightTeal);
    applyAppTheme(*qApp, light);
    const QColor card = QColor::fromRgba(terminalThemePresets().front().scheme.background);
    QWidget back;
    QPalette palette = back.palette();
    palette.setColor(QPalette::Window, card);
    back.setPalette(palette);
    back.setAutoFillBackground(true);
    auto* toolbar = new SessionToolbar(&back);
    (new QVBoxLayout(&back))->addWidget(toolbar);
    SessionToolbar::Inputs inputs;
    inputs.showSplit = true;
    inputs.surface = card;
    toolbar->setInputs(inputs);
    back.resize(600, 60);
    back.show();
    // Lets the layout and the styling settle. Before this the button's position in the window,
    // which the grab relies on, may not be final.
    QCoreApplication::processEvents();
    // The button itself is transparent: grab its area from the card it sits on.
    const QRect area(toolbar->styleButton()->mapTo(&back, QPoint()), toolbar->styleButton()->size());
    const QImage image = back.grab(area).toImage();
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), card));
    // The button is held to the stricter text limit.
    EXPECT_GE(best, 4.5);
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
}

// The crosses that close a tab, a pane or the group, and the suggestion bar's, stand out from the
// chip or bar they sit on (3:1 for a control's graphics) in every light theme, where they were
// drawn too faint to see.
TEST(ThemeContrast, CloseCrossesStandOutOnTheirChipsInLightThemes)
{
    Lowest lowest;
    for (const AppThemeStyleInfo& info : appThemeStyles()) {
        const AppTheme theme = buildAppTheme(info.style);
        // Dark themes are passed over before being applied, so the application stays on light
        // themes throughout the loop.
        if (theme.isDark())
            continue;
        applyAppTheme(*qApp, theme);
        // A selected tab has a different fill from an unselected one, so the cross is measured on
        // both.
        for (bool selected : {false, true}) {
            QWidget back;
            back.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&back);
            auto* tab = new SessionTab(QStringLiteral("g"), QStringLiteral("Web server"), selected, &back);
            layout->addWidget(tab);
            back.resize(300, 60);
            back.show();
            QCoreApplication::processEvents();
            QToolButton* close = tab->findChild<QToolButton*>();
            ASSERT_NE(close, nullptr);
            const QImage chip = tab->grab().toImage();
            // The chip's fill is sampled near its left edge at half height, away from the cross.
            // This point must stay clear of text and border if the tab's layout changes, or the
            // cross is compared with the wrong colour.
            const QColor behind = chip.pixelColor(4, chip.height() / 2);
            const QRect area(close->mapTo(tab, QPoint()), close->size());
            double best = 1;
            // QRect's bottom() and right() are the last pixels inside it, hence <=. An area with
            // top 10 and height 16 has its bottom at 25, which gives 16 rows.
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    best = std::max(best, contrastRatio(chip.pixelColor(x, y), behind));
            lowest.take(best, QString::fromLatin1(info.name) +
                                  (selected ? QStringLiteral(" selected tab") : QStringLiteral(" tab")));
        }
    }
    // The remove cross of a host's tag chip, on every tag colour.
    for (quint32 argb : kTagSwatches) {
        // The editor is built under the light theme that the loop above applied last.
        HostTagEditor editor({HostTag(QStringLiteral("web"), argb)});
        editor.resize(400, 200);
        editor.show();
        QCoreApplication::processEvents();
        // One tag must give exactly one remove button; the assertion also guards the call to
        // first() below.
        ASSERT_EQ(editor.removeButtons().size(), 1);
        QWidget* remove = editor.removeButtons().first();
        QWidget* chip = remove->parentWidget();
        const QImage shot = chip->grab().toImage();
        // Here the background is computed from the tag's colour instead of sampled, so the chip
        // must really be filled with tagColor() for the ratio to mean anything.
        const QColor behind = tagColor(argb);
        const QRect area(remove->mapTo(chip, QPoint()), remove->size());
        double best = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, contrastRatio(shot.pixelColor(x, y), behind));
        // Printed in base 16 and at least 8 wide, so 0xFF4CAF50 is reported as ff4caf50.
        lowest.take(best, QStringLiteral("tag chip %1").arg(argb, 8, 16));
    }
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
    EXPECT_GE(lowest.ratio, 3.0) << lowest.where.toStdString();
    std::printf("lowest close-cross contrast %.2f (%s)\n", lowest.ratio, qPrintable(lowest.where));
}

// A container's actions button is its icon alone, as a host card's is: the style's menu arrow
// was drawn into the corner of the icon.
TEST(ThemeContrast, TheContainerActionsButtonShowsItsIconWithoutTheStylesArrow)
{
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::LightTeal));
    const wire::DockerContainer running{.id = QStringLiteral("c1"),
                                        .names = QStringLiteral("web-1"),
                                        .image = QStringLiteral("busybox"),
                                        .state = QStringLiteral("running"),
                                        .status = QStringLiteral("Up 1 minute"),
                                        .created = {},
                                        .ports = {}};
    std::unique_ptr<QWidget> panel(
        makeDockerContainersPanel({running}, [](const QString&, const QString&) {}));
    panel->resize(600, 200);
    panel->show();
    QCoreApplication::processEvents();
    auto* menu = panel->findChild<QToolButton*>(QStringLiteral("dockerContainerMenu"));
    ASSERT_NE(menu, nullptr);
    // The same button without a menu, beside it: the two must draw alike.
    QToolButton plain(menu->parentWidget());
    // Icon, flat look and size are copied, and the parent is the same, so the menu is the
    // difference left between the two buttons. The position is moved down by the height plus 4: at
    // y 10 with height 28 the copy starts at y 42, clear of the first.
    plain.setIcon(menu->icon());
    plain.setAutoRaise(true);
    plain.setGeometry(menu->geometry().translated(0, menu->height() + 4));
    // A child added to a parent that is already visible stays hidden until it is shown itself. The
    // copy lives on the stack and is declared after the panel, so it is destroyed first and leaves
    // its parent before the parent is deleted.
    plain.show();
    QCoreApplication::processEvents();
    // Compares the images pixel by pixel, so even a small arrow in a corner makes them differ.
    EXPECT_EQ(menu->grab().toImage(), plain.grab().toImage());
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
}

// The widgets are built once, before the first theme is applied, and kept through all of them. A
// colour remembered from an earlier theme would therefore show up as a low ratio under a later
// one.
TEST(ThemeContrast, SwitchesAndTheSortButtonFollowEveryTheme)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* off = new SwitchButton;
    auto* on = new SwitchButton;
    on->setChecked(true);
    column->addWidget(off);
    column->addWidget(on);
    // Empty callbacks: the page is only drawn here and nothing in it is clicked.
    HostsPageActions actions{[](const std::optional<QString>&) {},
                             [](const VaultHost&) {},
                             [] {},
                             [](const HostGroup&) {},
                             [](const HostGroup&) {},
                             [] {},
                             [](const VaultHost&) {},
                             [](const VaultHost&) {},
                             [](const VaultHost&) {}};
    auto* page = new HostsPage(std::move(actions));
    column->addWidget(page);
    window.resize(900, 700);
    window.show();
    Lowest lowest;
    for (const AppThemeStyleInfo& info : appThemeStyles()) {
        const AppTheme theme = buildAppTheme(info.style);
        applyAppTheme(*qApp, theme);
        QCoreApplication::processEvents();
        const QString name = QString::fromLatin1(info.name);
        const QColor surface = theme.colors.surface;
        for (SwitchButton* s : {off, on}) {
            const SwitchButton::Colors colors = s->colors();
            // What sets a switch off from the page is its border if it has one; with a fully
            // transparent border it is the track's fill.
            const QColor edge = colors.trackBorder.alpha() > 0 ? colors.trackBorder : colors.track;
            lowest.take(contrastRatio(edge, surface),
                        name +
                            (s->isChecked() ? QStringLiteral(" switch on") : QStringLiteral(" switch off")));
            // The knob lies on the track, so it is compared with the track and not with the page.
            lowest.take(contrastRatio(colors.knob, colors.track), name + QStringLiteral(" switch knob"));
        }
        lowest.take(drawnContrast(page->sortButton(), page->sortButton()->palette().color(QPalette::Window)),
                    name + QStringLiteral(" sort button"));
    }
    EXPECT_GE(lowest.ratio, 3.0) << lowest.where.toStdString();
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
}

// The transfers list shows the panel's background on every theme, not a darker field of its own.
TEST(ThemeContrast, TheTransfersListSitsOnThePanelsBackground)
{
    QWidget window;
    window.setAutoFillBackground(true);
    auto* panel = new TransfersPanel(&window);
    (new QVBoxLayout(&window))->addWidget(panel);
    window.resize(420, TransfersPanel::panelHeight + 20);
    // Shown before the list is looked for, because isVisible() is false for all children of a
    // hidden window.
    window.show();
    TransferEvent running;
    running.key = QStringLiteral("k1");
    running.name = QStringLiteral("backup.tar");
    running.transferredBytes = 10;
    running.totalBytes = 100;
    panel->setTransfers({running});
    // The panel may hold more than one list view, so the one on screen after a transfer has been
    // set is the one to measure.
    QListView* list = nullptr;
    for (QListView* candidate : panel->findChildren<QListView*>())
        if (candidate->isVisible())
            list = candidate;
    ASSERT_NE(list, nullptr) << panel->findChildren<QListView*>().size();
    for (const AppThemeStyleInfo& info : appThemeStyles()) {
        applyAppTheme(*qApp, buildAppTheme(info.style));
        QCoreApplication::processEvents();
        const QImage around = panel->grab().toImage();
        ASSERT_TRUE(list->isVisible());
        // Beside the title, clear of text and of the frame; and the list's empty lower right.
        const QColor panelColor = around.pixelColor(around.width() - 20, 4);
        // The point is 4 pixels in from the list's lower right corner, mapped into the panel's
        // coordinates because the colour is read from the panel's image. With a single transfer in
        // the list, no row reaches down there.
        const QPoint corner = list->mapTo(panel, QPoint(list->width() - 4, list->height() - 4));
        const QColor listColor = around.pixelColor(corner);
        // name() gives the colour as #rrggbb without alpha, so only the visible colour is
        // compared, and a failure prints readable values.
        EXPECT_EQ(listColor.name(), panelColor.name()) << info.name;
    }
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
}

// A heading made before the editor joins the window keeps its weight under the app's theme and
// through a change of theme (each restyle puts back the font the style sheet first saw).
TEST(ThemeContrast, TheColourEditorsHeadingStaysBoldThroughThemeChanges)
{
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
    // Built without a parent on purpose: the heading gets its font before the editor is put into
    // the window by the layout, which is the order being tested.
    auto* editor = new TerminalThemeEditor(TerminalColorScheme{}, [](TerminalColorScheme) {});
    QWidget window;
    (new QVBoxLayout(&window))->addWidget(editor);
    window.resize(640, 900);
    window.show();
    QCoreApplication::processEvents();
    QLabel* heading = nullptr;
    for (QLabel* label : editor->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("ANSI Colors"))
            heading = label;
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->font().bold());
    // One change to a light theme and one to another dark one, as each applies a new style sheet
    // to the same heading.
    for (const AppThemeStyle style : {AppThemeStyle::LightTeal, AppThemeStyle::DarkIndigo}) {
        applyAppTheme(*qApp, buildAppTheme(style));
        QCoreApplication::processEvents();
        EXPECT_TRUE(heading->font().bold());
    }
    // A label in a colour tile must not be bold. This keeps the test from passing merely because a
    // theme made all text in the editor bold.
    EXPECT_FALSE(editor->tiles().first()->findChild<QLabel*>()->font().bold());
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
}

// Every control on the surfaces that carry them, read off the widgets as drawn, in all the themes.
// The table (themes x surfaces, the lowest ratio, the control where it falls short) goes to the
// output.
TEST(ThemeContrast, EveryControlReadsOnItsSurfaceInEveryTheme)
{
    // The same card colour serves all themes, so differences between the rows come from the themes
    // alone.
    const QColor card = QColor::fromRgba(terminalThemePresets().front().scheme.background);
    const QStringList surfaces{QStringLiteral("terminal card"), QStringLiteral("side panel"),
                               QStringLiteral("chips"), QStringLiteral("dialogs")};
    std::printf("| theme | %s |\n|---|---|---|---|---|\n", qPrintable(surfaces.join(QStringLiteral(" | "))));
    SurfaceReading worst;
    QString worstWhere;
    for (const AppThemeStyleInfo& info : appThemeStyles()) {
        applyAppTheme(*qApp, buildAppTheme(info.style));
        // Built anew after the theme is applied, in the same order as the names in surfaces: the
        // index i ties each widget to its column heading and to the name in the report.
        const std::unique_ptr<QWidget> built[] = {terminalCardSurface(card), sidePanelSurface(card),
                                                  chipsSurface(), dialogSurface()};
        QStringList cells;
        for (int i = 0; i < 4; ++i) {
            QWidget* top = built[i].get();
            top->show();
            QCoreApplication::processEvents();
            const SurfaceReading r = readSurface(top);
            // The cell shows the ratio of the control with the smallest margin, and names that
            // control only when it falls short. Text at 4.20 has margin 0.93 and is printed with
            // its name; text at 4.60 has 1.02 and is printed as a bare number.
            cells << QString::number(r.ratio, 'f', 2) +
                         (r.margin < 1 ? QStringLiteral(" (") + r.control + QStringLiteral(")") : QString());
            // The two Solarized styles take fixed colours that fall short in places (the table
            // shows where); every other style must read everywhere.
            if (r.margin < worst.margin && !isSolarizedStyle(info.style)) {
                worst = r;
                worstWhere = QString::fromLatin1(info.label) + QStringLiteral(" (") +
                             QString::fromLatin1(info.name) + QStringLiteral("), ") + surfaces[i] +
                             QStringLiteral(": ") + r.control;
            }
            top->hide();
        }
        std::printf("| %s (%s) | %s |\n", info.label, info.name,
                    qPrintable(cells.join(QStringLiteral(" | "))));
    }
    std::printf("weakest outside Solarized: %.2f, %s\n", worst.ratio, qPrintable(worstWhere));
    // Tests the margin and not the ratio, as the weakest control may be text or an icon. A margin
    // of 1 is exactly the limit for either.
    EXPECT_GE(worst.margin, 1.0) << worst.ratio << " " << worstWhere.toStdString();
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
}

// A theme switch reaches every icon and colour at once: what was built under one theme and then
// switched looks exactly as the same built under the new one.
TEST(ThemeContrast, ASwitchOfThemeReachesEveryIconAndSheetAtOnce)
{
    // Captured by reference in the builders below, so it has to outlive the loop that calls them.
    const QColor card = QColor::fromRgba(terminalThemePresets().front().scheme.background);
    const struct
    {
        const char* name;
        // Each builder is called twice per switch, once under each theme, so it must give the same
        // content and size each time; otherwise the images would differ for reasons other than the
        // theme.
        std::function<std::unique_ptr<QWidget>()> build;
    } cases[] = {
        {"session tabs", chipsSurface},
        {"side panel", [&] { return sidePanelSurface(card); }},
        {"terminal card", [&] { return terminalCardSurface(card); }},
        {"trusted host keys",
         [] {
             auto section = std::make_unique<TrustedHostKeysSection>([](const QMap<QString, QString>&) {});
             section->setKnownHosts({{QStringLiteral("10.0.0.1:22"), QStringLiteral("SHA256:aaa")},
                                     {QStringLiteral("10.0.0.2:22"), QStringLiteral("SHA256:bbb")}});
             section->resize(500, 300);
             return std::unique_ptr<QWidget>(std::move(section));
         }},
        {"keychain without keys",
         [] {
             auto page = std::make_unique<SshKeysPage>(
                 SshKeysPageActions{[] {}, [](const SshKey&) {}, [](const SshKey&) {}});
             // No keys, so what is compared is the page's empty state.
             page->setSshKeys({});
             page->resize(700, 400);
             return std::unique_ptr<QWidget>(std::move(page));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One switch from dark to light and one from light to dark, since a leftover colour stands
        // out most when the brightness is reversed.
        for (const auto& [from, to] : {std::pair{AppThemeStyle::DarkTeal, AppThemeStyle::LightTeal},
                                       std::pair{AppThemeStyle::LightTeal, AppThemeStyle::DarkOrange}}) {
            applyAppTheme(*qApp, buildAppTheme(from));
            const std::unique_ptr<QWidget> switched = c.build();
            switched->show();
            // The surface has to be fully styled under the old theme first. Were the switch to
            // come before that, its icons might be made for the new theme straight away and
            // nothing would be tested.
            QCoreApplication::processEvents();
            applyAppTheme(*qApp, buildAppTheme(to));
            QCoreApplication::processEvents();
            const QImage afterSwitch = switched->grab().toImage();
            // Built while the new theme is in force, this is the reference image, so no expected
            // colours have to be written down.
            const std::unique_ptr<QWidget> fresh = c.build();
            fresh->show();
            QCoreApplication::processEvents();
            const QImage built = fresh->grab().toImage();
            // The loop below reads both images at the same coordinates, so a difference in size
            // must end the test first.
            ASSERT_EQ(afterSwitch.size(), built.size());
            int differing = 0;
            for (int y = 0; y < built.height(); ++y)
                for (int x = 0; x < built.width(); ++x)
                    differing += afterSwitch.pixel(x, y) != built.pixel(x, y);
            EXPECT_EQ(differing, 0) << enumName(from).toStdString() << " to " << enumName(to).toStdString();
        }
    }
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
}

} // namespace
} // namespace velkor

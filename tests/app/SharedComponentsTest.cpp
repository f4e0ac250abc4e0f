/*
 * Exercises the shared widgets, dialogs, icons and text helpers, and checks what they draw, show
 * and answer. The icon tests render single layers into transparent images and use them as pixel
 * masks for the real drawing. The confirmation and file chooser tests start a coroutine, wait
 * until its dialog is visible, act on it and then read the answer that comes back. Themes are
 * mostly set on a widget local to the test; the tests that set one on qApp change state shared by
 * the whole process, so they end by applying DarkTeal.
 */
#include <set>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/FileDialogs.h"
#include "sessions/SessionTabStrip.h"
#include "settings/LogEntryDelegate.h"
#include "support/TestSupport.h"
#include "widgets/AppCard.h"
#include "widgets/AppIcons.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/DialogChrome.h"
#include "widgets/DuotoneIcon.h"
#include "widgets/PlainText.h"
#include "widgets/SnackBar.h"
#include "widgets/SwitchButton.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

namespace velkor {
namespace {

// A new QImage holds uninitialised memory. Without the fill, the alpha values read by the icon
// tests would be noise.
QImage transparentImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Paints the glyphs straight through the engine, with no widget or theme involved, so the result
// can serve as a reference for what each layer covers.
QImage renderLayers(const AppIcon& icon, int size, const AppIconEngine::Layers& layers)
{
    QImage image = transparentImage({size, size});
    QPainter painter(&image);
    AppIconEngine::paintGlyphs(painter, QRectF(0, 0, size, size), icon, layers);
    return image;
}

QImage renderWidget(QWidget& widget)
{
    QImage image = transparentImage(widget.size());
    // DrawChildren alone leaves out the window background. Pixels the widget does not paint stay
    // transparent, and the alpha read later is the icon's own.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// Alpha of the icon at pixels that only its back layer covers, fully.
std::vector<int> backOnlyAlphas(const AppIcon& icon, int size, const QImage& drawn)
{
    const QColor white(Qt::white);
    // The front colour is transparent here, so only the back glyph leaves a mark, whatever code
    // stands in the front slot.
    const QImage back = renderLayers({icon.name, icon.back, 0xE000}, size, {Qt::transparent, white, 1.0});
    const QImage front = renderLayers(icon, size, {white, std::nullopt, 1.0});
    std::vector<int> alphas;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Full cover in the back mask skips the antialiased edges, and zero in the front mask
            // skips the overlap. What remains in the drawn image depends on the back layer's
            // opacity alone: 0.22 gives about 56 of 255.
            if (qAlpha(back.pixel(x, y)) == 255 && qAlpha(front.pixel(x, y)) == 0)
                alphas.push_back(qAlpha(drawn.pixel(x, y)));
        }
    }
    return alphas;
}

TEST(AppIcons, FiftyFiveDistinctIconsAllDrawnByTheIconFont)
{
    ASSERT_EQ(AppIcons::all.size(), 55u);
    const QString family = AppIcons::fontFamily();
    ASSERT_FALSE(family.isEmpty()) << "icon font not loaded from the resources";
    QFont font(family);
    font.setPixelSize(24);
    // The raw font answers for its own glyphs only. Asking through QFont could let a fallback font
    // hide a missing icon.
    const QRawFont raw = QRawFont::fromFont(font);
    // The set holds back and front as a pair, so two icons may share one of the layers but not
    // both.
    std::set<std::pair<char32_t, char32_t>> glyphs;
    std::set<std::string> members;
    for (const auto& entry : AppIcons::all) {
        EXPECT_TRUE(raw.supportsCharacter(entry.icon.back)) << entry.member;
        EXPECT_TRUE(raw.supportsCharacter(entry.icon.front)) << entry.member;
        glyphs.insert({entry.icon.back, entry.icon.front});
        members.insert(entry.member);
    }
    EXPECT_EQ(glyphs.size(), 55u) << "two roles share a glyph";
    EXPECT_EQ(members.size(), 55u);
    EXPECT_EQ(AppIcons::hostsIcon.front, AppIcons::all.front().icon.front);
}

TEST(AppIcons, HostOsIconGroupsEveryDistributionUnderLinux)
{
    // Three values have an icon of their own, Unknown taking the general host icon. Every other
    // value must give the Linux icon, so a newly listed distribution is covered without a change
    // here.
    for (HostOs os : allHostOses()) {
        const AppIcon expected = os == HostOs::Windows   ? AppIcons::osWindowsIcon
                                 : os == HostOs::Macos   ? AppIcons::osMacIcon
                                 : os == HostOs::Unknown ? AppIcons::hostIcon
                                                         : AppIcons::osLinuxIcon;
        EXPECT_EQ(hostOsIcon(os), expected) << enumName(os).toStdString();
    }
}

TEST(DuotoneIcon, BackLayerIsDrawnAtTheSchemeOpacityAndFollowsThemeChanges)
{
    QWidget root;
    root.resize(64, 64);
    // The widget has the same 48 pixels as the reference masks, so drawing and masks can be
    // compared pixel by pixel.
    auto* icon = new DuotoneIcon(AppIcons::hostsIcon, 48, &root);
    icon->resize(48, 48);
    struct Case
    {
        AppThemeStyle style;
        double opacity;
    };
    // The same icon, switched from a light to a dark scheme and back.
    for (const Case c : {Case{AppThemeStyle::LightTeal, 0.22}, Case{AppThemeStyle::DarkTeal, 0.28},
                         Case{AppThemeStyle::LightSolarizedWarm, 0.22}}) {
        const AppTheme theme = buildAppTheme(c.style);
        // The theme is applied after the icon was made, and the icon is never rebuilt. Each round
        // passes only if the existing widget picks up the new scheme.
        applyAppTheme(root, theme);
        const QImage drawn = renderWidget(*icon);
        const std::vector<int> alphas = backOnlyAlphas(AppIcons::hostsIcon, 48, drawn);
        // Without a minimum number of pixels, the loop below could pass by checking nothing.
        ASSERT_GT(alphas.size(), 20u);
        // The expected alphas are 0.22 * 255 = 56.1 and 0.28 * 255 = 71.4. With a tolerance of 2
        // the ranges do not meet, so an opacity left over from the previous scheme fails.
        for (int alpha : alphas)
            ASSERT_NEAR(alpha, c.opacity * 255, 2) << enumName(c.style).toStdString();
        // Front pixels carry the body text colour, opaque.
        const QImage front = renderLayers(AppIcons::hostsIcon, 48, {Qt::white, std::nullopt, 1.0});
        int checked = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                // Only fully covered pixels count, since edge pixels are blended with whatever
                // lies beneath them.
                if (qAlpha(front.pixel(x, y)) == 255) {
                    EXPECT_EQ(QColor(drawn.pixel(x, y)).rgb(), theme.colors.onSurface.rgb());
                    ++checked;
                }
            }
        }
        EXPECT_GT(checked, 20);
    }
}

TEST(DuotoneIcon, TakesTheThemeIconSizeUnlessGivenOne)
{
    QWidget root;
    applyAppTheme(root, buildAppTheme(AppThemeStyle::DarkBlue));
    // With no size given, the icon takes its size from the theme, here 18. The other icon's 20
    // must win over the theme.
    DuotoneIcon ambient(AppIcons::keychainIcon, std::nullopt, &root);
    DuotoneIcon sized(AppIcons::keychainIcon, 20, &root);
    EXPECT_EQ(ambient.sizeHint(), QSize(18, 18));
    EXPECT_EQ(sized.sizeHint(), QSize(20, 20));
    AppTheme bigger = buildAppTheme(AppThemeStyle::DarkBlue);
    // Only the theme on the parent changes. The hint must follow to 24, which shows that the size
    // is not fixed when the icon is made.
    bigger.iconSize = 24;
    applyAppTheme(root, bigger);
    EXPECT_EQ(ambient.sizeHint(), QSize(24, 24));
}

TEST(AppIcons, PrimaryOnlyIconsDrawNoBackLayer)
{
    // With a single colour only the front glyph may be painted. Where DuotoneIcon leaves a faint
    // back layer, the alpha here must be exactly 0. The pixmap is taken at 48 by 48 to line up
    // with the masks.
    const QIcon icon = AppIcons::icon(AppIcons::hostsIcon, Qt::white);
    const QImage drawn = icon.pixmap(QSize(48, 48)).toImage();
    for (int alpha : backOnlyAlphas(AppIcons::hostsIcon, 48, drawn))
        ASSERT_EQ(alpha, 0);
}

// A themed window holding one card, with a counter for its taps. An empty std::function stands for
// a card without a tap handler. The handler captures this, so the fixture has to stay where it was
// built for as long as the card lives.
struct CardFixture
{
    QWidget root;
    AppCard* card = nullptr;
    int taps = 0;

    explicit CardFixture(bool tappable)
    {
        applyAppTheme(root, buildAppTheme(AppThemeStyle::DarkIndigo));
        root.resize(240, 120);
        // The text looks like markup but the label is set to plain text, so the tags are shown as
        // typed.
        auto* label = new QLabel(QStringLiteral("<b>host</b>"));
        label->setTextFormat(Qt::PlainText);
        card =
            new AppCard(label, tappable ? std::function<void()>([this] { ++taps; }) : std::function<void()>(),
                        std::nullopt, &root);
        card->setGeometry(10, 10, 200, 80);
        root.show();
    }

    // Grabs the card between press and release, while the pressed look is still on. The release
    // lands inside the card and completes the tap, so on a tappable card each call also adds one
    // to the counter.
    QRgb pixelWhilePressed()
    {
        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(150, 70));
        const QRgb pixel = card->grab().toImage().pixel(150, 70);
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(150, 70));
        return pixel;
    }
};

TEST(AppCard, InertWithoutOnTapAndTappableWithOne)
{
    CardFixture inert(false);
    // Both fixtures use the same style, so this theme also serves for the tappable card below.
    const AppTheme theme = AppTheme::of(inert.card);
    EXPECT_EQ(inert.card->fillColor(), theme.colors.surfaceContainerHighest);
    EXPECT_EQ(inert.pixelWhilePressed(), theme.colors.surfaceContainerHighest.rgba())
        << "no ink while pressed";
    QTest::mouseClick(inert.card, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(inert.taps, 0);
    EXPECT_EQ(inert.card->focusPolicy(), Qt::NoFocus);
    // The child starts 8 pixels in from the card's top left corner.
    EXPECT_EQ(inert.card->child()->geometry().topLeft(), QPoint(8, 8));

    CardFixture tappable(true);
    EXPECT_NE(tappable.pixelWhilePressed(), theme.colors.surfaceContainerHighest.rgba())
        << "pressed state layer";
    // This one tap comes from the press and release inside pixelWhilePressed.
    EXPECT_EQ(tappable.taps, 1);
    QTest::mouseClick(tappable.card, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(tappable.taps, 2);
    // A press that ends outside the card is no tap.
    QTest::mousePress(tappable.card, Qt::LeftButton, {}, QPoint(20, 20));
    // The position is relative to the card, which is 200 wide, so x = 260 is outside it.
    QTest::mouseRelease(tappable.card, Qt::LeftButton, {}, QPoint(260, 20));
    EXPECT_EQ(tappable.taps, 2);
    QTest::keyClick(tappable.card, Qt::Key_Space);
    EXPECT_EQ(tappable.taps, 3);

    tappable.card->setColor(QColor(Qt::red));
    // At y = 5 the point lies above the child, which starts at y = 8, so the pixel shows the fill
    // and no text.
    EXPECT_EQ(tappable.card->grab().toImage().pixel(100, 5), QColor(Qt::red).rgba());
}

// The outer optional tells whether the dialog has finished, the inner one what it answered. An
// empty outer value means still waiting; an outer value holding nullopt means dismissed without an
// answer. The target of out must outlive the coroutine, which writes to it on resuming.
QCoro::Task<void> ask(QWidget* parent, std::optional<std::optional<bool>>* out)
{
    *out = co_await askConfirmation(parent, QStringLiteral("Delete host"),
                                    QStringLiteral("Delete <i>web-01</i>?"), QStringLiteral("Delete"));
}

// Deferred deletes run only from an event loop, so give them one.
void spinEventLoop()
{
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls through waitUntil, so events run while the dialog is being made and shown. It returns what
// the last poll found, null if the parent has no such dialog, and callers therefore assert on it
// first.
ConfirmDialog* openDialog(QWidget& parent)
{
    ConfirmDialog* dialog = nullptr;
    test::waitUntil([&] {
        dialog = parent.findChild<ConfirmDialog*>();
        return dialog && dialog->isVisible();
    });
    return dialog;
}

TEST(ConfirmDialog, AnswersTrueFalseOrNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(ConfirmDialog*)> act;
        std::optional<bool> answer;
    };
    // Cancel is an explicit false, while Escape and closing the window give no answer at all. A
    // caller can tell the two apart.
    const Case cases[] = {
        {"action button", [](ConfirmDialog* d) { d->actionButton()->click(); }, true},
        {"Cancel", [](ConfirmDialog* d) { d->cancelButton()->click(); }, false},
        {"Escape", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, std::nullopt},
        {"closed", [](ConfirmDialog* d) { d->close(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        QWidget parent;
        parent.show();
        std::optional<std::optional<bool>> result;
        auto task = ask(&parent, &result);
        ConfirmDialog* dialog = openDialog(parent);
        ASSERT_TRUE(dialog) << c.name;
        EXPECT_EQ(dialog->actionButton()->text(), QStringLiteral("Delete"));
        EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(dialog->actionButton()->property("velkorButton").toString(), QStringLiteral("filled"));
        // Titles and messages can carry names from outside, so markup such as the <i> in this
        // message must appear literally and not be rendered.
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // A QPointer turns null when its object is destroyed. The raw pointer must not be used
        // once act has run.
        const QPointer<ConfirmDialog> gone(dialog);
        c.act(dialog);
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); })) << c.name;
        // The dereference removes the outer optional; what is compared is the answer itself, which
        // may be nullopt.
        EXPECT_EQ(*result, c.answer) << c.name;
        EXPECT_TRUE(gone.isNull()) << "dialog deleted after answering: " << c.name;
    }
}

TEST(ConfirmDialog, ViewGoneWhileOpenMeansNoAnswerAndNoAction)
{
    // On the heap because the test deletes it while the coroutine is still waiting for the dialog.
    auto* parent = new QWidget;
    parent->show();
    bool done = false;
    // Starts as true, so the false checked at the end can only have been written by the coroutine.
    bool confirmed = true;
    // The pointers are parameters and not captures: parameters are kept in the coroutine's frame,
    // while captures would go away with the temporary lambda at the end of this statement, before
    // the coroutine resumes.
    auto task = [](QWidget* p, bool* doneOut, bool* confirmedOut) -> QCoro::Task<void> {
        *confirmedOut = co_await confirmAction(p, QStringLiteral("Close"), QStringLiteral("Close all?"),
                                               QStringLiteral("Close"));
        *doneOut = true;
    }(parent, &done, &confirmed);
    ASSERT_TRUE(openDialog(*parent));
    // The open dialog was found among this widget's children, so it is destroyed as well. The
    // waiting coroutine must still resume, or done would stay false.
    delete parent;
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(confirmed);
}

// A dialog stays centred on the main window when the window moves or grows under it, as the window
// manager moves it into place at start-up after the first prompt has shown.
TEST(DialogChrome, ADialogFollowsTheWindowItIsCentredOn)
{
    QWidget window;
    window.setGeometry(100, 100, 900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QDialog dialog(&window);
    addDialogHeadline(&dialog, QStringLiteral("Open the vault"));
    dialog.resize(400, 200);
    dialog.show();
    // The larger of the horizontal and vertical distances between the two centres. The checks
    // allow 1 because QRect::center rounds to whole pixels.
    const auto offCentre = [&] {
        const QPoint d = dialog.geometry().center() - window.geometry().center();
        return std::max(std::abs(d.x()), std::abs(d.y()));
    };
    ASSERT_TRUE(test::waitUntil([&] { return offCentre() <= 1; })) << offCentre();
    // The window's centre goes from (549, 399) to (799, 509). A dialog left where it was would be
    // 250 off, far beyond the 1 allowed.
    window.setGeometry(250, 160, 1100, 700);
    EXPECT_TRUE(test::waitUntil([&] { return offCentre() <= 1; })) << offCentre();
}

// Hidden input (passwords, the master key, passphrases) shows a bullet per character.
TEST(ApplyAppTheme, HiddenInputShowsABulletPerCharacter)
{
    // The field has no parent, so the theme is set on the application for it to take effect.
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::LightTeal));
    QLineEdit field;
    field.setEchoMode(QLineEdit::Password);
    field.setText(QStringLiteral("secret"));
    field.show();
    QCoreApplication::processEvents();
    // displayText gives what is drawn, not what was typed: six letters become six U+2022
    // characters.
    EXPECT_EQ(field.displayText(), QString(6, QChar(0x2022)));
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
}

// The file chooser is a dialog of the window: a title and a close button, no minimise or
// maximise of its own.
TEST(FileChooser, HasADialogsTitleBar)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QtFileDialogs dialogs;
    // The call is not awaited yet, since the dialog has to be examined while it is open. The task
    // is kept so that its answer can be collected at the end.
    QCoro::Task<std::optional<QString>> choosing = dialogs.openFile(
        &window, {.title = QStringLiteral("Select font file"), .extensions = {QStringLiteral("ttf")}});
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (dialog = window.findChild<QFileDialog*>()) && dialog->isVisible(); }));
    const Qt::WindowFlags flags = dialog->windowFlags();
    // With this hint Qt uses just the title bar hints that are set and does not add its defaults.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    dialog->reject();
    // Rejecting the dialog counts as choosing nothing. Awaiting the task here also lets it finish
    // before dialogs and window go out of scope.
    EXPECT_EQ(test::await(std::move(choosing)), std::nullopt);
}

TEST(SnackBar, ShowsPlainTextForItsDurationAndANewOneReplacesTheOld)
{
    QWidget window;
    applyAppTheme(window, buildAppTheme(AppThemeStyle::LightOrange));
    window.resize(800, 600);
    window.show();
    SnackBar* first = SnackBar::show(&window, QStringLiteral("<b>Saved</b>"));
    EXPECT_EQ(first->durationMs(), 4000);
    EXPECT_EQ(first->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    // The message keeps its tags, and the label's plain text format makes them visible instead of
    // bold.
    EXPECT_EQ(first->message(), QStringLiteral("<b>Saved</b>"));
    EXPECT_LE(first->geometry().bottom(), window.height());
    // Together with the check above, this places the bar in the lower half of the window.
    EXPECT_GE(first->geometry().top(), window.height() / 2);
    const QPointer<SnackBar> old(first);
    SnackBar* second = SnackBar::show(&window, QStringLiteral("Download finished"), SnackBar::longDurationMs);
    EXPECT_EQ(second->durationMs(), 6000);
    EXPECT_EQ(SnackBar::current(&window), second);
    // The replaced bar is deleted later, not inside show, so the event loop has to run before the
    // pointer can be null.
    spinEventLoop();
    EXPECT_TRUE(old.isNull());
    window.resize(1000, 700);
    // The bar must move when its window is resized: at 1000 wide the centre is 500, give or take
    // one pixel of rounding.
    EXPECT_NEAR(second->geometry().center().x(), 500, 1);
}

TEST(VisibleText, ShowsEachControlCharacterAndKeepsEverythingElse)
{
    struct Case
    {
        const char* name;
        QString text;
        QString shown;     // visibleText
        QString multiline; // visibleMultilineText
    };
    const QString esc = QStringLiteral("\u241B");
    const Case cases[] = {
        {"ESC sequence", QStringLiteral("\x1b[31mred"), esc + QStringLiteral("[31mred"),
         esc + QStringLiteral("[31mred")},
        {"OSC title with BEL", QStringLiteral("\x1b]0;t\x07"), esc + QStringLiteral("]0;t\u2407"),
         esc + QStringLiteral("]0;t\u2407")},
        {"CR", QStringLiteral("a\rb"), QStringLiteral("a\u240Db"), QStringLiteral("a\u240Db")},
        {"LF", QStringLiteral("a\nb"), QStringLiteral("a\u240Ab"), QStringLiteral("a\nb")},
        {"TAB", QStringLiteral("a\tb"), QStringLiteral("a\u2409b"), QStringLiteral("a\tb")},
        {"NUL", QString(QChar(0)) + QLatin1Char('x'), QStringLiteral("\u2400x"), QStringLiteral("\u2400x")},
        {"DEL", QStringLiteral("a\x7f"), QStringLiteral("a\u2421"), QStringLiteral("a\u2421")},
        {"C1 CSI", QStringLiteral("a") + QChar(0x9B) + QStringLiteral("1m"), QStringLiteral("a\\u009B1m"),
         QStringLiteral("a\\u009B1m")},
        {"C1 first and last", QString::fromUtf8("\xc2\x80\xc2\x9f"), QStringLiteral("\\u0080\\u009F"),
         QStringLiteral("\\u0080\\u009F")},
        {"plain text", QStringLiteral("logs/2024 report.txt"), QStringLiteral("logs/2024 report.txt"),
         QStringLiteral("logs/2024 report.txt")},
        {"accents, NBSP and emoji", QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\xc2\xa0\xf0\x9f\x9a\x80"),
         QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\xc2\xa0\xf0\x9f\x9a\x80"),
         QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\xc2\xa0\xf0\x9f\x9a\x80")},
        {"empty", QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visibleText(c.text), c.shown) << c.name;
        EXPECT_EQ(visibleMultilineText(c.text), c.multiline) << c.name;
    }
}

TEST(VisibleText, WidgetsShowARemoteEscapeAsItsSymbolAndKeepTheRealText)
{
    QWidget window;
    applyAppTheme(window, buildAppTheme(AppThemeStyle::DarkTeal));
    window.resize(800, 600);
    window.show();
    // A terminal title sequence as a remote host could send it, ESC at the start and BEL at the
    // end, followed by ordinary text.
    const QString title = QStringLiteral("\x1b]0;root@web\x07top");
    const QString shown = QStringLiteral("\u241B]0;root@web\u2407top");

    SessionTab tab(QStringLiteral("g1"), title, true, &window);
    const QLabel* tabLabel = tab.findChild<QLabel*>();
    ASSERT_TRUE(tabLabel);
    EXPECT_EQ(tabLabel->text(), shown);
    EXPECT_EQ(tab.label(), title) << "the data keeps the real title";

    SnackBar* snack = SnackBar::show(&window, QStringLiteral("Download failed: ") + title);
    EXPECT_EQ(snack->findChild<QLabel*>()->text(), QStringLiteral("Download failed: ") + shown);

    // The line feed splits the message into two lines and is not turned into a symbol, while the
    // control characters within the second line are.
    const QStringList lines =
        LogEntryDelegate::messageLines(QStringLiteral("line one\n") + title, window.font(), 600);
    EXPECT_EQ(lines, QStringList({QStringLiteral("line one"), shown}));
}

TEST(ApplyAppTheme, ApplicationThemeReachesEveryWidgetAndTheNearestOneWins)
{
    const AppTheme app = buildAppTheme(AppThemeStyle::DarkGreen);
    applyAppTheme(*qApp, app);
    // A widget with no parent and no theme of its own falls back to the application's theme.
    QWidget plain;
    EXPECT_EQ(AppTheme::of(&plain), app);
    EXPECT_EQ(plain.palette().color(QPalette::Window), app.colors.surface);
    QWidget preview;
    const AppTheme light = buildAppTheme(AppThemeStyle::LightPurple);
    applyAppTheme(preview, light);
    // The child has no theme either, but its parent does, and that one must win over the
    // application's.
    QLabel child(&preview);
    EXPECT_EQ(AppTheme::of(&child), light);
    EXPECT_EQ(child.palette().color(QPalette::WindowText), light.colors.onSurface);
    EXPECT_TRUE(qApp->styleSheet().contains(app.colors.primary.name(QColor::HexArgb)));
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
}

TEST(Dialogs, ShowTheirTitleOnceAndOfferNeitherMinimiseNorMaximise)
{
    ConfirmDialog confirm(QStringLiteral("Delete host?"), QStringLiteral("Delete \"web\"?"),
                          QStringLiteral("Delete"));
    QDialog plain;
    plain.setWindowTitle(QStringLiteral("Properties"));
    useDialogTitleBar(&plain);
    // The cast gives both list elements the type QDialog*; with two different pointer types the
    // list's type could not be deduced.
    for (QDialog* dialog : {static_cast<QDialog*>(&confirm), &plain}) {
        const Qt::WindowFlags flags = dialog->windowFlags();
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint) << dialog->windowTitle().toStdString();
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint) << dialog->windowTitle().toStdString();
    }
    // The headline carries the title, so the window draws no title bar of its own.
    EXPECT_TRUE(confirm.windowFlags() & Qt::FramelessWindowHint);
    // Each comparison adds 0 or 1, so the sum counts the labels that repeat the title. Two would
    // mean it is shown twice.
    qsizetype titled = 0;
    for (QLabel* label : confirm.findChildren<QLabel*>())
        titled += label->text() == confirm.windowTitle();
    EXPECT_EQ(titled, 1);
    EXPECT_EQ(confirm.windowTitle(), QStringLiteral("Delete host?"));
    EXPECT_FALSE(plain.windowFlags() & Qt::FramelessWindowHint);
}

TEST(Dialogs, AWarningMakesCancelTheDefaultAndKeyLinesStayWhole)
{
    // One long word with slashes in it, places where a wrapping label could break the line.
    const QString fingerprint =
        QStringLiteral("SHA256:0r6EEs0GL78FzoPcAlxX6j6eVjosCrdsYuiqSQzr9F0/with/slashes");
    // The last argument names the lines to set apart as keys and marks the dialog as a warning,
    // which is what moves the default to Cancel.
    ConfirmDialog dialog(QStringLiteral("Host key changed"),
                         QStringLiteral("Expected:\n") + fingerprint +
                             QStringLiteral("\n\nOnly continue if sure."),
                         QStringLiteral("Update key"), nullptr, ConfirmLook{{fingerprint}, true});
    dialog.show();
    QLabel* key = nullptr;
    // The fingerprint was passed inside a longer message. A label holding exactly that text shows
    // that the dialog gave the line a label of its own.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == fingerprint)
            key = label;
    }
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(key->wordWrap());
    // QFontInfo reports the font really in use. Comparing the names asked for could fail on an
    // alias that leads to the same family.
    EXPECT_EQ(QFontInfo(key->font()).family(),
              QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
    // The label must be at least as wide as its text, or the end of the key would be cut off.
    EXPECT_GE(key->width(), QFontMetrics(key->font()).horizontalAdvance(fingerprint));
    EXPECT_TRUE(dialog.cancelButton()->isDefault());
    EXPECT_FALSE(dialog.actionButton()->isDefault());
    // Enter answers the safe way.
    QTest::keyClick(&dialog, Qt::Key_Return);
    // Return reached the default button, so the result is the same as pressing Cancel and not the
    // action.
    EXPECT_EQ(dialog.result(), ConfirmDialog::answeredFalse);
}

TEST(SwitchButton, AClickOrSpaceTogglesItAndItDrawsItsState)
{
    SwitchButton button;
    button.show();
    // Taken before the first click, as the reference the checked look must differ from.
    const QImage offImage = button.grab().toImage();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isChecked());
    EXPECT_NE(button.grab().toImage(), offImage);
    button.setFocus();
    // The second toggle, by keyboard this time, takes the button back to off.
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_FALSE(button.isChecked());
}

} // namespace
} // namespace velkor

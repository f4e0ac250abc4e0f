#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "support/TestSupport.h"
#include "support/WidgetInput.h"
#include "widgets/DialogChrome.h"
#include "widgets/FocusRing.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {
namespace {

// A control the wheel can change, and how to read its value.
struct WheelControl
{
    const char* name;
    std::function<QWidget*(QWidget*)> make;
    std::function<QVariant(QWidget*)> value;
};

class WheelOverControls : public testing::TestWithParam<WheelControl>
{
};

// A real wheel over a control nobody clicked or tabbed to changes nothing and gives no focus, also
// where no scrolling area is around it to take the wheel instead; once focused it takes the wheel.
TEST_P(WheelOverControls, ChangeOnlyOnceFocused)
{
    const WheelControl& c = GetParam();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* other = new QPushButton(QStringLiteral("Other"), &window);
    layout->addWidget(other);
    QWidget* control = c.make(&window);
    layout->addWidget(control);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::focusOn(other));
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus) << "click or Tab, never the wheel";
    const QVariant before = c.value(control);

    test::wheelOver(control, -1);
    test::wheelOver(control, -1);
    EXPECT_EQ(c.value(control), before);
    EXPECT_FALSE(control->hasFocus());

    ASSERT_TRUE(test::focusOn(control));
    test::wheelOver(control, -1);
    EXPECT_NE(c.value(control), before);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, WheelOverControls,
    testing::Values(
        WheelControl{"DropDown",
                     [](QWidget* parent) {
                         auto* box = new QComboBox(parent);
                         box->addItems({QStringLiteral("Default"), QStringLiteral("Enabled"),
                                        QStringLiteral("Disabled")});
                         return box;
                     },
                     [](QWidget* w) { return QVariant(static_cast<QComboBox*>(w)->currentIndex()); }},
        WheelControl{"SpinBox",
                     [](QWidget* parent) {
                         auto* box = new QSpinBox(parent);
                         box->setRange(1, 16);
                         box->setValue(4);
                         return box;
                     },
                     [](QWidget* w) { return QVariant(static_cast<QSpinBox*>(w)->value()); }},
        WheelControl{"RealSpinBox",
                     [](QWidget* parent) {
                         auto* box = new QDoubleSpinBox(parent);
                         box->setValue(4);
                         return box;
                     },
                     [](QWidget* w) { return QVariant(static_cast<QDoubleSpinBox*>(w)->value()); }},
        WheelControl{"Slider",
                     [](QWidget* parent) {
                         auto* slider = new QSlider(Qt::Horizontal, parent);
                         slider->setRange(0, 100);
                         slider->setValue(50);
                         return slider;
                     },
                     [](QWidget* w) { return QVariant(static_cast<QSlider*>(w)->value()); }}),
    [](const testing::TestParamInfo<WheelControl>& info) { return std::string(info.param.name); });

// Tab draws the ring of the theme around the widget it reached; a click takes it away.
TEST(FocusRing, TabShowsTheRingAndAClickHidesIt)
{
    FocusRing::install(*qApp);
    FocusRing* ring = FocusRing::of(*qApp);
    ASSERT_NE(ring, nullptr);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* first = new QPushButton(QStringLiteral("First"), &window);
    auto* second = new QPushButton(QStringLiteral("Second"), &window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.resize(300, 80);
    window.show();
    ASSERT_TRUE(test::focusOn(first));
    EXPECT_EQ(ring->target(), nullptr) << "focus given by the program draws no ring";

    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_EQ(ring->target(), second);
    QWidget* drawn = ring->ring();
    ASSERT_NE(drawn, nullptr);
    const QRect around(second->mapTo(drawn->parentWidget(), QPoint()), second->size());
    EXPECT_TRUE(drawn->geometry().contains(around));
    EXPECT_TRUE(drawn->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The ring is drawn in the theme's primary colour on the middle of its left edge.
    const QImage shot = window.grab().toImage();
    const QPoint edge = drawn->mapTo(&window, QPoint(1, drawn->height() / 2));
    EXPECT_EQ(shot.pixelColor(edge).rgb(), AppTheme::of(second).colors.primary.rgb());

    // A button in a row just as tall as itself: the ring is not cut by the row.
    auto* row = new QWidget(&window);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* third = new QPushButton(QStringLiteral("Third"), row);
    rowLayout->addWidget(third);
    layout->addWidget(row);
    QCoreApplication::processEvents();
    third->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(ring->target(), third);
    EXPECT_TRUE(ring->ring()->parentWidget()->rect().contains(ring->ring()->geometry()));
    second->setFocus(Qt::TabFocusReason);

    QTest::keyClick(second, Qt::Key_Backtab);
    EXPECT_EQ(ring->target(), first);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(ring->target(), nullptr);
}

// Every dialog opens centred on the app's window, also one opened from another dialog.
TEST(DialogPlacement, DialogsOpenCentredOnTheMainWindow)
{
    QWidget window;
    window.setGeometry(200, 150, 1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QDialog outer(&window);
    addDialogHeadline(&outer, QStringLiteral("Edit key"));
    outer.resize(500, 400);
    outer.move(0, 0);
    outer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outer));
    EXPECT_LE((outer.geometry().center() - window.geometry().center()).manhattanLength(), 2);

    QDialog inner(&outer);
    useDialogTitleBar(&inner);
    inner.resize(300, 200);
    inner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inner));
    EXPECT_LE((inner.geometry().center() - window.geometry().center()).manhattanLength(), 2);
    EXPECT_TRUE(inner.windowFlags() & Qt::Dialog);
    EXPECT_FALSE(inner.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(inner.windowFlags() & Qt::WindowMaximizeButtonHint);
}

} // namespace
} // namespace velkor

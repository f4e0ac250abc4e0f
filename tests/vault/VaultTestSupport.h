#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>

#include "support/TestSupport.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

namespace velkor::test {

// A themed, shown window that dialogs open over.
struct TestWindow
{
    QWidget window;

    TestWindow()
    {
        applyAppTheme(window, buildAppTheme(AppThemeStyle::DarkIndigo));
        window.resize(1280, 900);
        window.show();
    }
};

// The modal dialog of this type that is open now, once it opened.
template<typename Dialog> Dialog* openDialog(int timeoutMs = 5000)
{
    Dialog* found = nullptr;
    waitUntil(
        [&] {
            found = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            return found != nullptr && found->isVisible();
        },
        timeoutMs);
    return found;
}

// Controls are found the way a person finds them: by their label.
template<typename Control = QWidget> Control* control(QWidget* root, const QString& label)
{
    for (Control* c : root->findChildren<Control*>()) {
        if (c->accessibleName() == label)
            return c;
    }
    ADD_FAILURE() << "no control labelled " << label.toStdString();
    return nullptr;
}

inline void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
    // A check box reacts on its box and its text, which sit at its left end.
    const QPoint where =
        qobject_cast<QCheckBox*>(button) ? QPoint(8, button->height() / 2) : button->rect().center();
    QTest::mouseClick(button, Qt::LeftButton, {}, where);
}

// Replaces a field's text by typing.
inline void typeInto(QLineEdit* field, const QString& text)
{
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

inline void typeInto(QPlainTextEdit* field, const QString& text)
{
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, lines.at(i));
    }
}

// Picks an entry of a drop-down with the arrow keys, as a keyboard user does.
inline void choose(QComboBox* box, const QString& text)
{
    ASSERT_NE(box, nullptr);
    const int target = box->findText(text);
    ASSERT_GE(target, 0) << "no entry " << text.toStdString();
    while (box->currentIndex() < target)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target)
        QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(box->currentIndex(), target);
}

} // namespace velkor::test

#pragma once

#include <QMargins>

class QHBoxLayout;
class QLabel;
class QString;
class QWidget;

namespace velkor {

// Every section page starts the same way: its content inside these margins, its title first.
QMargins pageContentMargins();

// A page's title: one size and weight on every page.
QLabel* makePageTitle(const QString& text, QWidget* parent = nullptr);

// A header row: the page title, a stretch, and room for controls after it.
QHBoxLayout* makePageHeader(const QString& title, QWidget* parent, QLabel** titleLabel = nullptr);

} // namespace velkor

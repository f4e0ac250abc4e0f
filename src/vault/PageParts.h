#pragma once

#include <initializer_list>

#include <QString>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velkor {

class AppCard;
class ElidedLabel;

// The parts the vault's pages share.
namespace pageParts {

// The page's one scrolling column, filling the page; widgets are added to the column layout.
struct Column
{
    QScrollArea* scroll;
    QWidget* content;
    QVBoxLayout* layout;
};
Column makeColumn(QWidget* page);

// A section or page title.
QLabel* makeTitle(const QString& text, QWidget* parent, double scale = 1.25);

// A header row added to the column: the title, a stretch, and room for the controls after it.
QHBoxLayout* addHeader(const Column& column, const QString& title, QLabel** titleLabel = nullptr);

// A card's one-line name (its tooltip the full text) and its muted, smaller second line.
ElidedLabel* makeCardName(QWidget* parent);
ElidedLabel* makeCardDetail(QWidget* parent);

// A card's row: the icon, the lines in a column centred on the card; the controls go after it.
QHBoxLayout* makeCardRow(QWidget* card, QWidget* icon, std::initializer_list<QWidget*> lines);

// The card added to the column in place of an empty list, with its one line of text.
AppCard* addEmptyCard(const Column& column, const QString& text);

} // namespace pageParts
} // namespace velkor

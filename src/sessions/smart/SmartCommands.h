#pragma once

#include <QStringList>
#include <QStringView>

namespace velkor {

// The shell command names the smart terminal offers, all lower-case. Their order decides which ten
// a prefix gets and how names of equal length stand.
const QStringList& builtInCommands();

// Up to ten command names that start with the line (any case), shortest first: the first ten
// matches in list order, then a stable sort by length. None for a blank line or one with a blank.
QStringList suggestCommands(QStringView line);

} // namespace velkor

#pragma once

#include <QColor>

namespace velkor {

// WCAG 2 contrast between two colours, from 1 to 21. A translucent foreground is first laid over
// the background, as it is drawn.
double contrastRatio(const QColor& foreground, const QColor& background);

// The preferred colour when it reaches the ratio against the background; otherwise a near-white or
// near-black one, whichever stands out more there.
QColor readableOn(const QColor& background, const QColor& preferred, double minimumRatio);

} // namespace velkor

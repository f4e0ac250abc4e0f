/*
 * Builds a full colour scheme from one seed colour. The seed's hue feeds a set of tonal palettes,
 * and a table gives each role its palette, its usual tone in light and dark schemes, and the
 * backgrounds and partner role it must suit. For each role the builder starts from the usual tone,
 * works out the tone of its background by recursion, and moves the role's tone if the contrast is
 * too low or the partner too close. The palette then turns the final tone into a colour. The
 * recursion ends because the surfaces at the bottom of it have no background of their own.
 */
#include "widgets/theme/SeedColorScheme.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "widgets/theme/TonalPalette.h"

namespace velkor {

namespace {

using R = ColorRole;

enum class Palette
{
    primary,
    secondary,
    tertiary,
    neutral,
    neutralVariant,
    error
};

// Tells which member of a pair is nearer in tone to the background. With nearer it is a in both
// brightnesses; with lighter, a is the lighter one, so it is nearer in light schemes and farther
// in dark ones.
enum class Polarity
{
    nearer,
    lighter
};

// A background that depends on the brightness: the brightest surface in dark schemes, the dimmest
// in light ones, so that a foreground keeps its contrast on every surface.
constexpr std::optional<R> kHighestSurface = std::nullopt;

// Ties two roles together so that their tones stay at least delta apart. Both roles must carry the
// same pair in spec(), because pairTone() works out both tones whichever role is asked for.
struct TonePair
{
    R a;
    R b;
    double delta;
    Polarity polarity;
    // When the farther tone has to leave the range 50 to 59, true moves both roles to the same
    // side of it, false only the farther one.
    bool stayTogether;
};

struct Background
{
    bool highest = false;
    // Must be set when highest is false, since backgroundRole() then dereferences it.
    std::optional<R> role;
};

// One row of the role table. Tones run from 0 (black) to 100 (white); the {} in rows of spec()
// stands for no second background.
struct RoleSpec
{
    RoleSpec(Palette palette, double lightTone, double darkTone, bool isBackground = false,
             std::optional<Background> background = std::nullopt,
             std::optional<R> secondBackground = std::nullopt, double contrast = 1,
             std::optional<TonePair> pair = std::nullopt)
        : palette(palette), lightTone(lightTone), darkTone(darkTone), isBackground(isBackground),
          background(background), secondBackground(secondBackground), contrast(contrast), pair(pair)
    {}

    Palette palette;
    double lightTone;
    double darkTone;
    bool isBackground;
    std::optional<Background> background;
    // Considered only for roles that have a first background and no pair, as tone() returns
    // earlier in the other cases.
    std::optional<R> secondBackground;
    double contrast; // the ratio wanted against the background at standard contrast
    std::optional<TonePair> pair;
};

constexpr Background highest()
{
    return Background{true, kHighestSurface};
}
constexpr Background on(R role)
{
    return Background{false, role};
}

// The container sits nearer to the surface and the accent stands at least 10 tones farther out.
constexpr TonePair containerPair(R container, R accent)
{
    return {container, accent, 10, Polarity::nearer, false};
}
// The dim role is the darker one by at least 10 tones, in light and dark schemes alike.
constexpr TonePair fixedPair(R fixed, R dim)
{
    return {fixed, dim, 10, Polarity::lighter, true};
}

// The tones are starting points, which tone() keeps when the contrast suffices. References between
// roles must not form a cycle, or tone() would recurse without end; surfaceDim and surfaceBright
// in particular must stay without a background, since highest() leads to them.
RoleSpec spec(R role)
{
    using P = Palette;
    switch (role) {
    case R::background:
        return {P::neutral, 98, 6, true};
    case R::onBackground:
        return {P::neutral, 10, 90, false, on(R::background), {}, 3};
    case R::surface:
        return {P::neutral, 98, 6, true};
    case R::surfaceDim:
        return {P::neutral, 87, 6, true};
    case R::surfaceBright:
        return {P::neutral, 98, 24, true};
    case R::surfaceContainerLowest:
        return {P::neutral, 100, 4, true};
    case R::surfaceContainerLow:
        return {P::neutral, 96, 10, true};
    case R::surfaceContainer:
        return {P::neutral, 94, 12, true};
    case R::surfaceContainerHigh:
        return {P::neutral, 92, 17, true};
    case R::surfaceContainerHighest:
        return {P::neutral, 90, 22, true};
    // In a light scheme this is tone 10 on surfaceDim's 87: (70.0 + 5) / (1.1 + 5) is about 12,
    // above 7, so the tone stays.
    case R::onSurface:
        return {P::neutral, 10, 90, false, highest(), {}, 7};
    case R::surfaceVariant:
        return {P::neutralVariant, 90, 30, true};
    case R::onSurfaceVariant:
        return {P::neutralVariant, 30, 80, false, highest(), {}, 4.5};
    case R::inverseSurface:
        return {P::neutral, 20, 90};
    case R::inverseOnSurface:
        return {P::neutral, 95, 20, false, on(R::inverseSurface), {}, 7};
    case R::outline:
        return {P::neutralVariant, 50, 60, false, highest(), {}, 3};
    // A ratio of 1 is met by any two tones, so the starting tone is kept whatever the surface.
    case R::outlineVariant:
        return {P::neutralVariant, 80, 30, false, highest(), {}, 1};
    case R::shadow:
        return {P::neutral, 0, 0};
    case R::scrim:
        return {P::neutral, 0, 0};
    case R::surfaceTint:
        return {P::primary, 40, 80, true};

    case R::primary:
        return {P::primary, 40, 80, true, highest(), {}, 4.5, containerPair(R::primaryContainer, R::primary)};
    case R::onPrimary:
        return {P::primary, 100, 20, false, on(R::primary), {}, 7};
    case R::primaryContainer:
        return {P::primary, 90, 30, true, highest(), {}, 1, containerPair(R::primaryContainer, R::primary)};
    case R::onPrimaryContainer:
        return {P::primary, 30, 90, false, on(R::primaryContainer), {}, 4.5};
    case R::inversePrimary:
        return {P::primary, 80, 40, false, on(R::inverseSurface), {}, 4.5};

    case R::secondary:
        return {P::secondary, 40, 80,  true,
                highest(),    {}, 4.5, containerPair(R::secondaryContainer, R::secondary)};
    case R::onSecondary:
        return {P::secondary, 100, 20, false, on(R::secondary), {}, 7};
    case R::secondaryContainer:
        return {P::secondary, 90, 30, true,
                highest(),    {}, 1,  containerPair(R::secondaryContainer, R::secondary)};
    case R::onSecondaryContainer:
        return {P::secondary, 30, 90, false, on(R::secondaryContainer), {}, 4.5};

    case R::tertiary:
        return {P::tertiary, 40, 80,  true,
                highest(),   {}, 4.5, containerPair(R::tertiaryContainer, R::tertiary)};
    case R::onTertiary:
        return {P::tertiary, 100, 20, false, on(R::tertiary), {}, 7};
    case R::tertiaryContainer:
        return {P::tertiary, 90, 30, true,
                highest(),   {}, 1,  containerPair(R::tertiaryContainer, R::tertiary)};
    case R::onTertiaryContainer:
        return {P::tertiary, 30, 90, false, on(R::tertiaryContainer), {}, 4.5};

    case R::error:
        return {P::error, 40, 80, true, highest(), {}, 4.5, containerPair(R::errorContainer, R::error)};
    case R::onError:
        return {P::error, 100, 20, false, on(R::error), {}, 7};
    case R::errorContainer:
        return {P::error, 90, 30, true, highest(), {}, 1, containerPair(R::errorContainer, R::error)};
    case R::onErrorContainer:
        return {P::error, 30, 90, false, on(R::errorContainer), {}, 4.5};

    // The fixed roles have the same tones in both brightnesses. Their 90 and 80 are exactly the 10
    // apart that the pair asks for, so pairTone() leaves them alone.
    case R::primaryFixed:
        return {P::primary, 90, 90, true, highest(), {}, 1, fixedPair(R::primaryFixed, R::primaryFixedDim)};
    case R::primaryFixedDim:
        return {P::primary, 80, 80, true, highest(), {}, 1, fixedPair(R::primaryFixed, R::primaryFixedDim)};
    // The text must be readable on both fixed tones, hence the second background.
    case R::onPrimaryFixed:
        return {P::primary, 10, 10, false, on(R::primaryFixedDim), R::primaryFixed, 7};
    case R::onPrimaryFixedVariant:
        return {P::primary, 30, 30, false, on(R::primaryFixedDim), R::primaryFixed, 4.5};

    case R::secondaryFixed:
        return {P::secondary, 90, 90, true,
                highest(),    {}, 1,  fixedPair(R::secondaryFixed, R::secondaryFixedDim)};
    case R::secondaryFixedDim:
        return {P::secondary, 80, 80, true,
                highest(),    {}, 1,  fixedPair(R::secondaryFixed, R::secondaryFixedDim)};
    case R::onSecondaryFixed:
        return {P::secondary, 10, 10, false, on(R::secondaryFixedDim), R::secondaryFixed, 7};
    case R::onSecondaryFixedVariant:
        return {P::secondary, 30, 30, false, on(R::secondaryFixedDim), R::secondaryFixed, 4.5};

    case R::tertiaryFixed:
        return {P::tertiary, 90, 90, true,
                highest(),   {}, 1,  fixedPair(R::tertiaryFixed, R::tertiaryFixedDim)};
    case R::tertiaryFixedDim:
        return {P::tertiary, 80, 80, true,
                highest(),   {}, 1,  fixedPair(R::tertiaryFixed, R::tertiaryFixedDim)};
    case R::onTertiaryFixed:
        return {P::tertiary, 10, 10, false, on(R::tertiaryFixedDim), R::tertiaryFixed, 7};
    case R::onTertiaryFixedVariant:
        return {P::tertiary, 30, 30, false, on(R::tertiaryFixedDim), R::tertiaryFixed, 4.5};
    }
    // Reached only for a value that is not an enumerator.
    return {P::neutral, 0, 0};
}

// Contrast of tones as WCAG luminance ratios.

double ratioOfYs(double y1, double y2)
{
    const double lighter = y1 > y2 ? y1 : y2;
    const double darker = lighter == y2 ? y1 : y2;
    return (lighter + 5.0) / (darker + 5.0);
}

double ratioOfTones(double a, double b)
{
    a = std::clamp(a, 0.0, 100.0);
    b = std::clamp(b, 0.0, 100.0);
    return ratioOfYs(colorspace::yFromLstar(a), colorspace::yFromLstar(b));
}

// The tone just past the ratio from tone, on its lighter or darker side; -1 when there is none.
double toneAtRatio(double tone, double ratio, bool lighterSide)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double y = colorspace::yFromLstar(tone);
    // Solves the ratio formula for the other luminance. From tone 100 at 4.5 on the darker side
    // this is 105 / 4.5 - 5 = 18.3, tone 49.9, which the margin below lowers to 49.5.
    const double otherY = lighterSide ? ratio * (y + 5.0) - 5.0 : (y + 5.0) / ratio - 5.0;
    const double realContrast = ratioOfYs(otherY, y);
    if (realContrast < ratio && std::abs(realContrast - ratio) > 0.04)
        return -1;
    // The margin of 0.4 moves the tone slightly past the ratio, so that later rounding is less
    // likely to drop it below.
    const double result = colorspace::lstarFromY(otherY) + (lighterSide ? 0.4 : -0.4);
    // A ratio that cannot be reached ends here: 7 on the lighter side of tone 50 needs a luminance
    // of 159, which is a tone above 100.
    return result < 0 || result > 100 ? -1 : result;
}

double lighter(double tone, double ratio)
{
    return toneAtRatio(tone, ratio, true);
}
double darker(double tone, double ratio)
{
    return toneAtRatio(tone, ratio, false);
}

// Settles for white when no lighter tone reaches the ratio, so the result may fall short of it.
double lighterUnsafe(double tone, double ratio)
{
    const double safe = lighter(tone, ratio);
    return safe < 0.0 ? 100.0 : safe;
}

// The counterpart on the darker side, settling for black.
double darkerUnsafe(double tone, double ratio)
{
    const double safe = darker(tone, ratio);
    return safe < 0.0 ? 0.0 : safe;
}

// People prefer light text on tones up to about 60; rounded as the reference does (halves up).
bool tonePrefersLightForeground(double tone)
{
    return std::floor(tone + 0.5) < 60.0;
}

// Picks a tone for something drawn on bgTone, trying first the side that the background prefers
// and changing over only if that side misses the ratio and the other does better. For tone 87 at
// 4.5 the dark side is preferred and gives about 40.3; the light side could offer only white, at a
// ratio of 1.4.
double foregroundTone(double bgTone, double ratio)
{
    const double lighterTone = lighterUnsafe(bgTone, ratio);
    const double darkerTone = darkerUnsafe(bgTone, ratio);
    const double lighterRatio = ratioOfTones(lighterTone, bgTone);
    const double darkerRatio = ratioOfTones(darkerTone, bgTone);
    if (tonePrefersLightForeground(bgTone)) {
        const bool negligibleDifference =
            std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighterTone
                                                                                            : darkerTone;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

// Holds the palettes and the brightness, and derives each tone on demand. Nothing is cached or
// changed after construction, so roles can be asked for in any order.
class SchemeBuilder
{
public:
    // Only the hue of the source is used; its chroma and tone have no effect. The tertiary hue is
    // turned by 60 degrees and wrapped, so 330 becomes 30, and the error palette is the same for
    // every seed.
    SchemeBuilder(const Hct& source, bool dark)
        : m_dark(dark), m_primary(source.hue(), 36.0), m_secondary(source.hue(), 16.0),
          m_tertiary(std::fmod(source.hue() + 60.0, 360.0), 24.0), m_neutral(source.hue(), 6.0),
          m_neutralVariant(source.hue(), 8.0), m_error(25.0, 84.0)
    {}

    std::uint32_t argb(R role) const { return palette(spec(role).palette).tone(tone(role)); }

private:
    const TonalPalette& palette(Palette p) const
    {
        switch (p) {
        case Palette::primary:
            return m_primary;
        case Palette::secondary:
            return m_secondary;
        case Palette::tertiary:
            return m_tertiary;
        case Palette::neutral:
            return m_neutral;
        case Palette::neutralVariant:
            return m_neutralVariant;
        case Palette::error:
            return m_error;
        }
        return m_neutral;
    }

    double initialTone(const RoleSpec& s) const { return m_dark ? s.darkTone : s.lightTone; }

    // Picks the surface closest in tone to the foregrounds: surfaceBright (24) in dark schemes,
    // surfaceDim (87) in light ones. Text that has enough contrast there has at least as much on
    // the surfaces farther away.
    R backgroundRole(const Background& bg) const
    {
        if (bg.highest)
            return m_dark ? R::surfaceBright : R::surfaceDim;
        return *bg.role;
    }

    // Paired roles go to pairTone(); the others start from the table's tone and change it only
    // where a rule is broken. Calls itself for the tones of the backgrounds, so the contrast is
    // checked against their final values.
    double tone(R role) const
    {
        const RoleSpec s = spec(role);
        if (s.pair)
            return pairTone(role, s);
        double answer = initialTone(s);
        if (!s.background)
            return answer;
        const double bgTone = tone(backgroundRole(*s.background));
        const double desired = s.contrast;
        if (ratioOfTones(bgTone, answer) < desired)
            answer = foregroundTone(bgTone, desired);
        // Tones 50 to 59 give poor contrast with both black and white text.
        if (s.isBackground && 50 <= answer && answer < 60)
            answer = ratioOfTones(49, bgTone) >= desired ? 49 : 60;
        if (!s.secondBackground)
            return answer;
        const double bgTone1 = bgTone;
        const double bgTone2 = tone(*s.secondBackground);
        // A tone lighter than both backgrounds is measured from the lighter one and a tone darker
        // than both from the darker one; the other background then has even more contrast.
        const double upper = std::max(bgTone1, bgTone2);
        const double lower = std::min(bgTone1, bgTone2);
        if (ratioOfTones(upper, answer) >= desired && ratioOfTones(lower, answer) >= desired)
            return answer;
        const double lightOption = lighter(upper, desired);
        const double darkOption = darker(lower, desired);
        int available = 0;
        double onlyOption = 0;
        if (lightOption != -1) {
            ++available;
            onlyOption = lightOption;
        }
        if (darkOption != -1) {
            ++available;
            onlyOption = darkOption;
        }
        // One background that prefers light text is enough to choose the light side, with white as
        // the last resort.
        if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2))
            return lightOption < 0 ? 100 : lightOption;
        // If both sides are possible, or neither is, the dark one is taken below, with black as
        // the last resort.
        if (available == 1)
            return onlyOption;
        return darkOption < 0 ? 0 : darkOption;
    }

    // Two roles that must stay a tone delta apart, the nearer one closer to the background.
    double pairTone(R role, const RoleSpec& s) const
    {
        const TonePair& pair = *s.pair;
        // For the lighter polarity, a light scheme has a light background, so the lighter role a
        // is the nearer one; in a dark scheme it is b.
        const bool aIsNearer = pair.polarity == Polarity::nearer || !m_dark;
        const R nearer = aIsNearer ? pair.a : pair.b;
        const R farther = aIsNearer ? pair.b : pair.a;
        const RoleSpec nearSpec = spec(nearer);
        const RoleSpec farSpec = spec(farther);
        // The direction away from the background: up in dark schemes, down in light ones.
        // Multiplying a difference by it makes it positive when the farther role really is
        // farther.
        const double expansionDir = m_dark ? 1 : -1;
        // A paired role must have a background. The one of the requested role serves both members,
        // so their rows must name the same one.
        const double bgTone = tone(backgroundRole(*s.background));
        const double nInitial = initialTone(nearSpec);
        double nTone = ratioOfTones(bgTone, nInitial) >= nearSpec.contrast
                           ? nInitial
                           : foregroundTone(bgTone, nearSpec.contrast);
        const double fInitial = initialTone(farSpec);
        double fTone = ratioOfTones(bgTone, fInitial) >= farSpec.contrast
                           ? fInitial
                           : foregroundTone(bgTone, farSpec.contrast);
        const double delta = pair.delta;
        // In a light scheme primaryContainer 90 and primary 40 give (40 - 90) * -1 = 50, so
        // nothing moves. If the farther tone is pushed against 0 or 100, the nearer one gives way:
        // 5 would ask for -5, is clamped to 0, and the nearer tone becomes 10.
        if ((fTone - nTone) * expansionDir < delta) {
            fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
            if ((fTone - nTone) * expansionDir < delta)
                nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
        }
        // Neither role may end in 50 to 59. The nearer tone leaves the range in the expansion
        // direction, and the farther one moves on if the delta requires it.
        if (50 <= nTone && nTone < 60) {
            if (expansionDir > 0) {
                nTone = 60;
                fTone = std::max(fTone, nTone + delta * expansionDir);
            } else {
                nTone = 49;
                fTone = std::min(fTone, nTone + delta * expansionDir);
            }
        } else if (50 <= fTone && fTone < 60) {
            // Moving only the farther tone would put the two on opposite sides of the range, so a
            // pair that stays together takes the nearer tone along.
            if (pair.stayTogether) {
                if (expansionDir > 0) {
                    nTone = 60;
                    fTone = std::max(fTone, nTone + delta * expansionDir);
                } else {
                    nTone = 49;
                    fTone = std::min(fTone, nTone + delta * expansionDir);
                }
            } else {
                fTone = expansionDir > 0 ? 60 : 49;
            }
        }
        // Both tones are computed whichever role was asked for, so separate calls for the two
        // members agree with each other.
        return role == nearer ? nTone : fTone;
    }

    bool m_dark;
    TonalPalette m_primary;
    TonalPalette m_secondary;
    TonalPalette m_tertiary;
    TonalPalette m_neutral;
    TonalPalette m_neutralVariant;
    TonalPalette m_error;
};

} // namespace

// Fills the scheme by walking ColorScheme::roles, so a role added to the list is covered here
// without a change, but it needs its own row in spec().
ColorScheme seedColorScheme(std::uint32_t seedArgb, ThemeBrightness brightness)
{
    const SchemeBuilder builder(Hct::fromArgb(seedArgb), brightness == ThemeBrightness::Dark);
    ColorScheme scheme;
    // The cast from index to role is valid because the enum and the table are generated from the
    // same list in the same order.
    for (std::size_t i = 0; i < ColorScheme::roles.size(); ++i)
        scheme.*ColorScheme::roles[i].field = QColor::fromRgba(builder.argb(static_cast<R>(i)));
    return scheme;
}

} // namespace velkor

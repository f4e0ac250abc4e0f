/*
 * Converts between packed sRGB colours and hue, chroma and tone. Measuring a colour goes through
 * linear RGB and XYZ to the CAM16 hue and chroma, while its tone comes from the luminance Y alone.
 * The way back first tries Newton's method for the exact colour and, if that leaves the sRGB
 * gamut, bisects along the edge of the gamut for the same hue and tone. Either way the resulting
 * 8-bit colour is measured again, so an Hct describes the colour it really holds. Both directions
 * share one set of viewing conditions, built on first use.
 */
#include "widgets/theme/Hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velkor {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = std::numbers::pi;

// Each row yields one of X, Y and Z from linear RGB. With components on the 0..100 scale of
// linearized(), white gets Y = 100, which matches the white point below.
constexpr Mat3 kSrgbToXyz{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};
constexpr Vec3 kWhitePointD65{95.047, 100.0, 108.883};

// Takes linear RGB straight to the values that cam16FromArgb() raises to 0.42: the discount
// factors and fl / 100 are already multiplied in. The numbers therefore hold only for the default
// viewing conditions and must change together with them.
constexpr Mat3 kScaledDiscountFromLinrgb{{
    {0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
    {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
    {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076},
}};
// The inverse of the matrix above; the two must be replaced as a pair.
constexpr Mat3 kLinrgbFromScaledDiscount{{
    {1373.2198709594231, -1100.4251190754821, -7.278681089101213},
    {-271.815969077903, 559.6580465940733, -32.46047482791194},
    {1.9622899599665666, -57.173814538844006, 308.7233197812385},
}};
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};

double signum(double x)
{
    return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0);
}

// JavaScript's Math.round: halves go up, also for negative numbers.
double roundHalfUp(double x)
{
    return std::floor(x + 0.5);
}

// fmod keeps the sign of its argument, hence the correction: -390 becomes -30 and then 330.
double sanitizeDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

// Each result component is the dot product of the vector with one row of m, that is, m times a
// column vector.
Vec3 multiply(const Vec3& row, const Mat3& m)
{
    return {row[0] * m[0][0] + row[1] * m[0][1] + row[2] * m[0][2],
            row[0] * m[1][0] + row[1] * m[1][1] + row[2] * m[1][2],
            row[0] * m[2][0] + row[1] * m[2][1] + row[2] * m[2][2]};
}

double lerp(double start, double stop, double amount)
{
    return (1.0 - amount) * start + amount * stop;
}

// The cube root applies above e and a straight line below it. They meet at e, where kappa * e = 8
// and (8 + 16) / 116 = 0.2069, the cube root of e; that point is tone 8.
double labF(double t)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > e ? std::pow(t, 1.0 / 3.0) : (kappa * t + 16) / 116;
}

// Undoes labF(). The branch is chosen on the cubed value, so the switch falls at the same point as
// there.
double labInvf(double ft)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116 * ft - 16) / kappa;
}

// 0..255 component to linear 0..100.
double linearized(double component)
{
    const double normalized = component / 255.0;
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// The inverse of linearized() without rounding. bisectToLimit() needs the fraction to place a
// value between two 8-bit steps.
double trueDelinearized(double linear)
{
    const double normalized = linear / 100.0;
    const double d =
        normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return d * 255.0;
}

// The clamp absorbs small overshoots, such as the linear values up to 100.01 that findResultByJ()
// accepts.
int delinearized(double linear)
{
    return std::clamp(static_cast<int>(roundHalfUp(trueDelinearized(linear))), 0, 255);
}

// The alpha byte is always 0xFF, so no colour built here equals 0; findResultByJ() uses 0 as its
// failure value for that reason.
std::uint32_t argbFromRgb(int r, int g, int b)
{
    return 0xFF000000u | (std::uint32_t(r & 255) << 16) | (std::uint32_t(g & 255) << 8) |
           std::uint32_t(b & 255);
}

std::uint32_t argbFromLinrgb(const Vec3& linrgb)
{
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

std::uint32_t argbFromLstar(double lstar)
{
    const int c = delinearized(colorspace::yFromLstar(lstar));
    return argbFromRgb(c, c, c);
}

// The constants of the CAM16 formulas that depend on the surroundings and not on the colour. The
// fields are filled by position, so their order must match the return statement of
// makeDefaultViewingConditions().
struct ViewingConditions
{
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    Vec3 rgbD;
};

// The default viewing conditions: D65, a mid-grey background, average surround.
ViewingConditions makeDefaultViewingConditions()
{
    const Vec3 xyz = kWhitePointD65;
    // Tone 50 has Y = 18.42, which gives 200 / pi * 0.1842, or about 11.73.
    const double adaptingLuminance = (200.0 / kPi) * colorspace::yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;
    // These coefficients must equal the ones cam16FromArgb() applies to a colour, since the white
    // point and the colour have to be expressed in the same cone space.
    const double rW = xyz[0] * 0.401288 + xyz[1] * 0.650173 + xyz[2] * -0.051461;
    const double gW = xyz[0] * -0.250268 + xyz[1] * 1.204414 + xyz[2] * 0.045854;
    const double bW = xyz[0] * -0.002079 + xyz[1] * 0.048952 + xyz[2] * 0.953127;
    // With a surround of 2, f is 1.0 and c reaches the upper end of its range, 0.69.
    const double f = 0.8 + surround / 10.0;
    const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    // d is the degree of adaptation: at 1 each channel would be scaled so that white reads 100, at
    // 0 the factors would all be 1. Here d is about 0.85.
    const Vec3 rgbD{d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d, d * (100.0 / bW) + 1.0 - d};
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    const double n = colorspace::yFromLstar(backgroundLstar) / xyz[1];
    const double z = 1.48 + std::sqrt(n);
    const double nbb = 0.725 / std::pow(n, 0.2);
    const Vec3 factors{std::pow((fl * rgbD[0] * rW) / 100.0, 0.42),
                       std::pow((fl * rgbD[1] * gW) / 100.0, 0.42),
                       std::pow((fl * rgbD[2] * bW) / 100.0, 0.42)};
    const Vec3 rgbA{(400.0 * factors[0]) / (factors[0] + 27.13), (400.0 * factors[1]) / (factors[1] + 27.13),
                    (400.0 * factors[2]) / (factors[2] + 27.13)};
    // The achromatic response of white; cam16FromArgb() divides by it, so white gets a lightness j
    // of 100.
    const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
    return ViewingConditions{n, aw, nbb, nbb, c, f, fl, std::pow(fl, 0.25), z, rgbD};
}

const ViewingConditions& viewingConditions()
{
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const ViewingConditions vc = makeDefaultViewingConditions();
    return vc;
}

struct HueChroma
{
    double hue;
    double chroma;
};

// Reads the three colour bytes only; the alpha byte has no effect on the result.
HueChroma cam16FromArgb(std::uint32_t argb)
{
    const ViewingConditions& vc = viewingConditions();
    const Vec3 linear{linearized((argb >> 16) & 0xFF), linearized((argb >> 8) & 0xFF),
                      linearized(argb & 0xFF)};
    const Vec3 xyz = multiply(linear, kSrgbToXyz);
    const double rC = 0.401288 * xyz[0] + 0.650173 * xyz[1] - 0.051461 * xyz[2];
    const double gC = -0.250268 * xyz[0] + 1.204414 * xyz[1] + 0.045854 * xyz[2];
    const double bC = -0.002079 * xyz[0] + 0.048952 * xyz[1] + 0.953127 * xyz[2];
    const double rD = vc.rgbD[0] * rC;
    const double gD = vc.rgbD[1] * gC;
    const double bD = vc.rgbD[2] * bC;
    // The power is taken of the absolute value and the sign put back below, because a fractional
    // power of a negative number is NaN.
    const double rAF = std::pow((vc.fl * std::abs(rD)) / 100.0, 0.42);
    const double gAF = std::pow((vc.fl * std::abs(gD)) / 100.0, 0.42);
    const double bAF = std::pow((vc.fl * std::abs(bD)) / 100.0, 0.42);
    const double rA = (signum(rD) * 400.0 * rAF) / (rAF + 27.13);
    const double gA = (signum(gD) * 400.0 * gAF) / (gAF + 27.13);
    const double bA = (signum(bD) * 400.0 * bAF) / (bAF + 27.13);
    // a and b are the two opponent axes, red against green and yellow against blue; their angle is
    // the hue and their length feeds the chroma.
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
    const double atanDegrees = (std::atan2(b, a) * 180.0) / kPi;
    const double hue =
        atanDegrees < 0 ? atanDegrees + 360.0 : (atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees);
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360 : hue;
    const double eHue = 0.25 * (std::cos((huePrime * kPi) / 180.0 + 2.0) + 3.8);
    const double p1 = (50000.0 / 13.0) * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the divisor above zero for black, where rA, gA and bA are all 0.
    const double t = (p1 * std::sqrt(a * a + b * b)) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    // findResultByJ() runs these steps backwards, so a change to the chroma formula here has to be
    // mirrored there.
    return {hue, alpha * std::sqrt(j / 100.0)};
}

// The solver: find the sRGB colour of a hue, chroma and tone, or the most chromatic one of that
// hue and tone when the chroma cannot be reached.

double sanitizeRadians(double angle)
{
    // Adding 8 * pi first makes the negative differences of two hues positive, so that fmod
    // returns a value in 0 to 2 * pi.
    return std::fmod(angle + kPi * 8, kPi * 2);
}

double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

// Returns radians from -pi to pi, while the solver's target hue runs from 0 to 2 * pi. Compare
// them only through areInCyclicOrder(), which reduces the differences.
double hueOf(const Vec3& linrgb)
{
    const Vec3 scaled = multiply(linrgb, kScaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when, going up from a, b is met before c. In degrees, 350, 10, 30 are in order because 20 <
// 40, although 350 is the largest number.
bool areInCyclicOrder(double a, double b, double c)
{
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

// The point on the line from source to target whose given axis has the wanted coordinate. The two
// points must differ on that axis, or the division is by zero.
Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, int axis)
{
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

bool isBounded(double x)
{
    return 0.0 <= x && x <= 100.0;
}

// The n-th of the 12 edges of the RGB cube crossed by the plane of luminance y; none when missed.
Vec3 nthVertex(double y, int n)
{
    // Edges 0 to 3 solve for red, 4 to 7 for green and 8 to 11 for blue, with the other two
    // components fixed at 0 or 100. For y = 50, edge 0 needs r = 50 / 0.2126 = 235 and is missed,
    // while edge 4 gives g = 50 / 0.7152 = 69.9 and the vertex {0, 69.9, 0}.
    const double kR = kYFromLinrgb[0];
    const double kG = kYFromLinrgb[1];
    const double kB = kYFromLinrgb[2];
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    constexpr Vec3 none{-1.0, -1.0, -1.0};
    if (n < 4) {
        const double r = (y - coordA * kG - coordB * kB) / kR;
        return isBounded(r) ? Vec3{r, coordA, coordB} : none;
    }
    if (n < 8) {
        const double g = (y - coordB * kR - coordA * kB) / kG;
        return isBounded(g) ? Vec3{coordB, g, coordA} : none;
    }
    const double b = (y - coordA * kR - coordB * kG) / kB;
    return isBounded(b) ? Vec3{coordA, coordB, b} : none;
}

// Finds two corners of the polygon in which the plane of luminance y cuts the RGB cube, such that
// the target hue lies between theirs. Each new corner inside the current hue interval replaces one
// end, so the interval shrinks around the target.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue)
{
    Vec3 left{-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0;
    double rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        if (mid[0] < 0)
            continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // While both ends are still the first corner there is no interval to test against, so the
        // second corner found is always used.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

// The linear values at which an 8-bit sRGB component rounds to the next integer.
const std::array<double, 255>& criticalPlanes()
{
    static const std::array<double, 255> planes = [] {
        std::array<double, 255> p{};
        for (int i = 0; i < 255; ++i)
            p[i] = linearized(i + 0.5);
        return p;
    }();
    return planes;
}

// Narrows the segment from bisectToSegment() one axis at a time until its ends lie within one
// 8-bit step of each other, keeping the target hue between them. The points stay on the cube's
// surface, where the chroma for that hue and tone is greatest.
Vec3 bisectToLimit(double y, double targetHue)
{
    const auto segment = bisectToSegment(y, targetHue);
    Vec3 left = segment[0];
    double leftHue = hueOf(left);
    Vec3 right = segment[1];
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis])
            continue;
        int lPlane;
        int rPlane;
        if (left[axis] < right[axis]) {
            // The plane numbers are rounded outwards so that they enclose the segment: components
            // 10.2 and 20.7 give planes 9 and 21, which stand for 9.5 and 21.5.
            lPlane = static_cast<int>(std::floor(trueDelinearized(left[axis]) - 0.5));
            rPlane = static_cast<int>(std::ceil(trueDelinearized(right[axis]) - 0.5));
        } else {
            lPlane = static_cast<int>(std::ceil(trueDelinearized(left[axis]) - 0.5));
            rPlane = static_cast<int>(std::floor(trueDelinearized(right[axis]) - 0.5));
        }
        // The widest span, -1 to 255, is 256 planes, so eight halvings are enough.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1)
                break;
            // The planes are more than 1 apart here, so the middle lies strictly between them.
            // Even with ends of -1 and 255 the index therefore stays within 0 to 254.
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            const Vec3 mid = setCoordinate(left, criticalPlanes()[mPlane], right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::abs(adapted);
    // Solves the formula of chromaticAdaptation() for its input. Beyond 400, the limit of that
    // formula, the quotient turns negative; the max() turns it into 0 instead of letting pow()
    // return NaN.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// Newton's method on J; 0 when the colour is out of gamut (the bisection takes over).
std::uint32_t findResultByJ(double hueRadians, double chroma, double y)
{
    const ViewingConditions& vc = viewingConditions();
    // A starting guess only: y = 18.42 starts at j = 47.2.
    double j = std::sqrt(y) * 11.0;
    const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // A zero j or chroma would lead to a division by zero or a needless one, so alpha is set
        // to 0 directly.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                          inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = multiply(scaled, kLinrgbFromScaledDiscount);
        // A negative component means that the hue and chroma do not exist in sRGB at this
        // lightness.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
            return 0;
        const double fnj =
            kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0)
            return 0;
        // The last of the five rounds accepts whatever it has reached, so the loop ends with a
        // colour or with 0.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return 0;
            return argbFromLinrgb(linrgb);
        }
        // The Newton step treats luminance as proportional to j squared, which makes its slope 2 *
        // fnj / j.
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

std::uint32_t solveToArgb(double hueDegrees, double chroma, double lstar)
{
    // Near black and white no chroma is possible, and without chroma the hue has no meaning, so a
    // grey is returned at once. Tones outside 0 to 100 also end here, and delinearized() clamps
    // them to black or white.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999)
        return argbFromLstar(lstar);
    hueDegrees = sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180 * kPi;
    const double y = colorspace::yFromLstar(lstar);
    const std::uint32_t exact = findResultByJ(hueRadians, chroma, y);
    if (exact != 0)
        return exact;
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

} // namespace

namespace colorspace {

// Tone 50 gives 66 / 116 cubed times 100, or 18.42; tone 100 gives 100.
double yFromLstar(double lstar)
{
    return 100.0 * labInvf((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return labF(y / 100.0) * 116.0 - 16.0;
}

double lstarFromArgb(std::uint32_t argb)
{
    const Vec3 linear{linearized((argb >> 16) & 0xFF), linearized((argb >> 8) & 0xFF),
                      linearized(argb & 0xFF)};
    const double y = multiply(linear, kSrgbToXyz)[1];
    return 116.0 * labF(y / 100.0) - 16.0;
}

} // namespace colorspace

// Measures hue, chroma and tone from the packed colour, which is the only input, so the four
// fields cannot disagree.
Hct::Hct(std::uint32_t argb) : m_argb(argb)
{
    const HueChroma cam = cam16FromArgb(argb);
    m_hue = cam.hue;
    m_chroma = cam.chroma;
    m_tone = colorspace::lstarFromArgb(argb);
}

Hct Hct::fromArgb(std::uint32_t argb)
{
    return Hct(argb);
}

// The getters report the solved colour, so its chroma may be well below the requested one, and
// rounding to 8 bits shifts hue and tone slightly.
Hct Hct::from(double hue, double chroma, double tone)
{
    return Hct(solveToArgb(hue, chroma, tone));
}

} // namespace velkor

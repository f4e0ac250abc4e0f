#include <benchmark/benchmark.h>

#include <QApplication>

#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

namespace velkor {
namespace {

// What a style change costs: the seed scheme is generated anew every time.
void BM_BuildAppTheme(benchmark::State& state)
{
    const auto style = static_cast<AppThemeStyle>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(buildAppTheme(style));
}
BENCHMARK(BM_BuildAppTheme)
    ->Arg(static_cast<int>(AppThemeStyle::DarkTeal))
    ->Arg(static_cast<int>(AppThemeStyle::LightSolarizedWarm))
    ->Unit(benchmark::kMicrosecond);

// The start-up share of the theme: build it and hand it to the application.
void BM_BuildAndApplyAppTheme(benchmark::State& state)
{
    for (auto _ : state)
        applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
}
BENCHMARK(BM_BuildAndApplyAppTheme)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velkor

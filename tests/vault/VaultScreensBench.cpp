#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>

#include "app/CommandPalette.h"
#include "vault/HostCardContent.h"
#include "vault/HostsPage.h"
#include "widgets/AppCard.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

namespace velkor {
namespace {

QList<VaultHost> manyHosts(int count)
{
    QList<VaultHost> hosts;
    hosts.reserve(count);
    for (int i = 0; i < count; ++i) {
        QList<HostTag> tags;
        if (i % 3 == 0)
            tags = {HostTag(QStringLiteral("prod"), 0xFFF44336), HostTag(QStringLiteral("web"), 0xFF2196F3)};
        hosts.append(VaultHost(
            {.id = QString::number(i),
             .groupId = i % 4 ? std::optional<QString>(QStringLiteral("g%1").arg(i % 4)) : std::nullopt,
             .title = QStringLiteral("server-%1").arg(i, 5, 10, QLatin1Char('0')),
             .subtitle = QStringLiteral("rack %1").arg(i % 40),
             .kind = allConnectionKinds().at(i % 6),
             .os = allHostOses().at(i % 17),
             .host = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256),
             .port = 22,
             .username = QStringLiteral("ops"),
             .tags = tags,
             .popularity = i % 97}));
    }
    return hosts;
}

HostsPageData pageData(int count)
{
    return {{HostGroup({.id = QStringLiteral("g1"), .name = QStringLiteral("One")}),
             HostGroup({.id = QStringLiteral("g2"), .name = QStringLiteral("Two")}),
             HostGroup({.id = QStringLiteral("g3"), .name = QStringLiteral("Three")})},
            manyHosts(count),
            false,
            std::nullopt,
            std::nullopt};
}

HostsPageActions noActions()
{
    return {[](auto&&) {}, [](auto&&) {}, [] {},         [](auto&&) {}, [](auto&&) {},
            [] {},         [](auto&&) {}, [](auto&&) {}, [](auto&&) {}};
}

// From nothing to a painted hosts page: build the page, hand it the vault, show and paint it.
void BM_HostsPageShow(benchmark::State& state)
{
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkIndigo));
    const HostsPageData data = pageData(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        HostsPage page(noActions());
        page.resize(1400, 900);
        page.setData(data);
        page.show();
        page.repaint();
        state.PauseTiming();
        page.hide();
        state.ResumeTiming();
    }
    state.counters["hosts"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_HostsPageShow)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// A state update on a shown page (a host was opened, edited, ...): new lists in, repainted.
void BM_HostsPageUpdate(benchmark::State& state)
{
    HostsPage page(noActions());
    page.resize(1400, 900);
    HostsPageData data = pageData(static_cast<int>(state.range(0)));
    page.setData(data);
    page.show();
    for (auto _ : state) {
        data.hosts = QList<VaultHost>(data.hosts); // a new snapshot, as the home state hands it
        data.hosts.detach();
        page.setData(data);
        page.repaint();
    }
}
BENCHMARK(BM_HostsPageUpdate)->Arg(10000)->Unit(benchmark::kMillisecond);

// The cards a cold start builds for the first screen of hosts: made, bound, shown (polished).
void BM_HostCardsBuild(benchmark::State& state)
{
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkIndigo));
    const QList<VaultHost> hosts = manyHosts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QWidget grid;
        auto* layout = new QVBoxLayout(&grid);
        for (const VaultHost& host : hosts) {
            auto* content = new HostCardContent([](const VaultHost&, const QString&) {});
            content->bind(host);
            layout->addWidget(new AppCard(content, [] {}));
        }
        grid.show();
        state.PauseTiming();
        grid.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HostCardsBuild)->Arg(48)->Unit(benchmark::kMillisecond);

struct OpenPalette
{
    QWidget window;
    CommandPalette* palette = nullptr;

    explicit OpenPalette(int hosts)
    {
        window.resize(1400, 900);
        window.show();
        palette = new CommandPalette(&window, PaletteIndex(manyHosts(hosts), {}, {}, true, {}));
        palette->open();
        QCoreApplication::processEvents();
    }
};

// Ctrl+K to a shown palette: the vault's match texts are made, the window is blurred behind it.
void BM_PaletteOpen(benchmark::State& state)
{
    const QList<VaultHost> hosts = manyHosts(static_cast<int>(state.range(0)));
    QWidget window;
    window.resize(1400, 900);
    window.show();
    for (auto _ : state) {
        auto* palette = new CommandPalette(&window, PaletteIndex(hosts, {}, {}, true, {}));
        palette->open();
        palette->repaint();
        state.PauseTiming();
        delete palette;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PaletteOpen)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the palette's search is made of when it opens.
void BM_PaletteIndex(benchmark::State& state)
{
    const QList<VaultHost> hosts = manyHosts(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PaletteIndex(hosts, {}, {}, true, {}));
}
BENCHMARK(BM_PaletteIndex)->Arg(10000)->Unit(benchmark::kMillisecond);

// One keystroke in the search field to the painted, filtered list. The queries alternate between
// one that every host matches ("10.") and a narrow one, so each press changes the whole list.
void BM_PaletteKeystroke(benchmark::State& state)
{
    OpenPalette open(static_cast<int>(state.range(0)));
    QLineEdit* search = open.palette->searchField();
    const bool wide = state.range(1) != 0;
    QTest::keyClicks(search, wide ? QStringLiteral("10.") : QStringLiteral("server-0999"));
    qsizetype shown = 0;
    for (auto _ : state) {
        // Type the last character again: Backspace (not measured), then the key itself.
        state.PauseTiming();
        QTest::keyClick(search, Qt::Key_Backspace);
        state.ResumeTiming();
        QTest::keyClick(search, wide ? '.' : '9');
        open.palette->repaint();
        shown = open.palette->results().size();
    }
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_PaletteKeystroke)->Args({10000, 1})->Args({10000, 0})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velkor

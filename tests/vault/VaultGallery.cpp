// A window with the vault screens over sample data, for looking at them (not run by ctest):
//   vault_gallery [hosts|editor|key|snippet|group] [host count]
#include <QApplication>
#include <QTimer>

#include <QLineEdit>
#include <QTest>

#include "app/CommandPalette.h"
#include "app/CommandPaletteLauncher.h"
#include "core/GuardedRun.h"
#include "vault/GroupNameDialog.h"
#include "vault/HostEditorDialog.h"
#include "vault/HostsPage.h"
#include "vault/RunEditorDialog.h"
#include "vault/SnippetsPage.h"
#include "vault/SshKeyEditorDialog.h"
#include "vault/SshKeysPage.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

using namespace velkor;

namespace {

HostsPageData sampleData(int count)
{
    HostsPageData data;
    data.groups = {
        HostGroup({.id = QStringLiteral("g1"), .name = QStringLiteral("Production")}),
        HostGroup({.id = QStringLiteral("g2"), .name = QStringLiteral("Lab")}),
        HostGroup({.id = QStringLiteral("g3"), .name = QStringLiteral("Customers with a long name")})};
    const QList<HostOs> oses{HostOs::Ubuntu, HostOs::Windows, HostOs::Macos, HostOs::Debian, HostOs::Unknown};
    for (int i = 0; i < count; ++i) {
        QList<HostTag> tags;
        if (i % 3 == 0)
            tags = {HostTag(QStringLiteral("prod"), 0xFFF44336), HostTag(QStringLiteral("web"), 0xFF2196F3)};
        if (i % 7 == 0)
            for (int t = 0; t < 9; ++t)
                tags.append(HostTag(QStringLiteral("tag-%1").arg(t), 0xFFFFEB3B - t * 0x10));
        data.hosts.append(
            VaultHost({.id = QString::number(i),
                       .groupId = i % 2 ? std::optional<QString>(QStringLiteral("g1")) : std::nullopt,
                       .title = QStringLiteral("server-%1").arg(i, 3, 10, QLatin1Char('0')),
                       .subtitle = i % 4 ? QStringLiteral("rack %1").arg(i % 9) : QString(),
                       .kind = allConnectionKinds().at(i % 6),
                       .os = oses.at(i % oses.size()),
                       .host = QStringLiteral("10.0.%1.%2").arg(i / 200).arg(i % 200),
                       .port = defaultPort(allConnectionKinds().at(i % 6)),
                       .username = QStringLiteral("ops"),
                       .tags = tags,
                       .popularity = i % 11}));
    }
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyAppTheme(app, buildAppTheme(AppThemeStyle::DarkIndigo));
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("hosts");
    const int count = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 14;

    HostsPage page({[](auto&&) {}, [](auto&&) {}, [] {}, [](auto&&) {}, [](auto&&) {}, [] {}, [](auto&&) {},
                    [](auto&&) {}, [](auto&&) {}});
    HostsPageData data = sampleData(count);
    page.setData(data);
    page.resize(1400, 900);
    page.setWindowTitle(QStringLiteral("Velkor"));
    page.show();

    CommandPaletteLauncher launcher(&page, [&] {
        return CommandPaletteSnapshot{false, data.hosts, {}, {}, {}};
    });
    SshKeysPage keys({[] {}, [](auto&&) {}, [](auto&&) {}});
    SnippetsPage snippets({[] {}, [](auto&&) {}, [](auto&&) {}, [](auto&&) {}});
    if (what == QLatin1String("keys") || what == QLatin1String("snippets")) {
        QWidget* shown = what == QLatin1String("keys") ? static_cast<QWidget*>(&keys) : &snippets;
        keys.setSshKeys({SshKey({.id = QStringLiteral("1"),
                                 .name = QStringLiteral("Laptop"),
                                 .publicKeyOpenSsh = QStringLiteral("ssh-ed25519 AAAA")}),
                         SshKey({.id = QStringLiteral("2"), .name = QStringLiteral("CI deploy key")}),
                         SshKey({.id = QStringLiteral("3"), .name = QStringLiteral("Old RSA")})});
        snippets.setData({Snippet({.id = QStringLiteral("1"),
                                   .name = QStringLiteral("Restart nginx"),
                                   .trigger = QStringLiteral("rn"),
                                   .body = QStringLiteral("x")}),
                          Snippet({.id = QStringLiteral("2"),
                                   .name = QStringLiteral("Disk usage"),
                                   .body = QStringLiteral("df -h")})},
                         false);
        page.hide();
        shown->resize(1400, 900);
        shown->show();
    }

    QTimer::singleShot(300, &page, [&] {
        if (what == QLatin1String("palette")) {
            launcher.openCommandPalette();
            QTimer::singleShot(400, &page, [&] {
                if (auto* p = page.findChild<CommandPalette*>())
                    QTest::keyClicks(p->searchField(), QStringLiteral("server-01"));
            });
        }
        HostEditorResult initial = HostEditorResult::fromHost(data.hosts.value(4));
        if (what == QLatin1String("editor"))
            spawn(showHostEditor(&page, QStringLiteral("Edit host"), data.groups, {}, initial));
        else if (what == QLatin1String("key"))
            spawn(showSshKeyEditor(&page, QStringLiteral("Edit SSH key"),
                                   {QStringLiteral("Laptop"),
                                    QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----"),
                                    {},
                                    QStringLiteral("ssh-ed25519 AAAA laptop")},
                                   {}));
        else if (what == QLatin1String("snippet"))
            spawn(showSnippetEditor(&page, QStringLiteral("New snippet")));
        else if (what == QLatin1String("group"))
            spawn(showGroupNameDialog(&page, QStringLiteral("New group")));
    });
    return QApplication::exec();
}

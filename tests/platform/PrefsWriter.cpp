// Test helper: saves ever newer generations of a large preferences file until it is killed.
// Each generation (going on from the stored one) writes a payload whose every line names the generation, so a
// torn or mixed file shows. Prints "writing N" before a save and "saved N" once generation N is on disk.
#include <cstdio>

#include <QCoreApplication>
#include <qcorotask.h>

#include "platform/JsonPreferencesStore.h"

namespace {

QString payload(qint64 generation)
{
    const QString line = QStringLiteral("generation %1 of the vault text\n").arg(generation);
    return line.repeated(120000); // several megabytes: a kill lands mid-write
}

QCoro::Task<int> run(QString folder)
{
    velkor::JsonPreferencesStore store(folder);
    // Go on from what an earlier, killed writer left.
    velkor::Result<std::optional<qint64>> start = co_await store.readInt(QStringLiteral("generation"));
    if (!start) {
        std::fprintf(stderr, "%s\n", qPrintable(start.error().message));
        co_return 1;
    }
    for (qint64 generation = start->value_or(0) + 1;; ++generation) {
        std::printf("writing %lld\n", static_cast<long long>(generation));
        std::fflush(stdout);
        // Built outside the co_await: GCC 12 rejects a braced list inside one.
        QList<velkor::PreferenceChange> changes{
            velkor::PreferenceChange::set(QStringLiteral("generation"), generation),
            velkor::PreferenceChange::set(QStringLiteral("payload"), payload(generation)),
        };
        velkor::Result<void> saved = co_await store.apply(std::move(changes));
        if (!saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error().message));
            co_return 1;
        }
        std::printf("saved %lld\n", static_cast<long long>(generation));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    return QCoro::waitFor(run(QString::fromLocal8Bit(argv[1])));
}

#include <gtest/gtest.h>

#include <memory>

#include <QFile>
#include <QTemporaryDir>

#include "files/PartFileWriter.h"
#include "support/TestSupport.h"

// The part file's writer: chunks land in order after what the file held, and a failed write is
// reported instead of a short file passing as complete.

namespace velkor {
namespace {

QByteArray chunk(int i, int size)
{
    QByteArray c(size, Qt::Uninitialized);
    for (int k = 0; k < size; ++k)
        c[k] = static_cast<char>((i * 31 + k) & 0xff);
    return c;
}

TEST(PartFileWriter, WritesEveryChunkInOrderAfterTheResumeOffset)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.part"));
    QByteArray expected = QByteArray("already here");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(expected);
    }
    auto file = std::make_unique<QFile>(path);
    ASSERT_TRUE(file->open(QIODevice::ReadWrite));
    ASSERT_TRUE(file->seek(expected.size()));
    PartFileWriter writer(std::move(file));
    // Sizes that do not line up with anything, and many more chunks than one drain takes at once.
    for (int i = 0; i < 500; ++i) {
        const QByteArray c = chunk(i, 1 + (i * 7919) % 70000);
        expected += c;
        writer.append(c);
    }
    EXPECT_TRUE(test::await(writer.finish()));
    EXPECT_FALSE(writer.failed());
    QFile back(path);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_TRUE(back.readAll() == expected);
}

TEST(PartFileWriter, AFailedWriteIsReportedAndFinishSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.part"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Open for reading only: every write fails.
    auto file = std::make_unique<QFile>(path);
    ASSERT_TRUE(file->open(QIODevice::ReadOnly));
    PartFileWriter writer(std::move(file));
    writer.append(chunk(1, 1000));
    EXPECT_FALSE(test::await(writer.finish()));
    EXPECT_TRUE(writer.failed());
}

TEST(PartFileWriter, AWholeFileIsWrittenOrTheReasonGiven)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("whole.bin"));
    const QByteArray data = chunk(3, 300000);
    EXPECT_EQ(test::await(PartFileWriter::writeWhole(path, data)), QString());
    QFile back(path);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_TRUE(back.readAll() == data);
    EXPECT_NE(test::await(PartFileWriter::writeWhole(dir.filePath(QStringLiteral("no/such/folder/x")), data)),
              QString());
}

} // namespace
} // namespace velkor

#include <gtest/gtest.h>

#include "core/storage/RecordList.h"
#include "support/HostFieldSamples.h"
#include "vault/HostEditorResult.h"

namespace velkor {
namespace {

using test::sameField;
using test::sampleHost;

// Every field of the host, with what the other side gave for it, named by its row.
void expectEveryField(const VaultHost& expected, const VaultHost& got, const char* path)
{
    forEachHostField([&](const HostFieldRow& row, auto member, auto) {
        EXPECT_TRUE(sameField(expected.fields().*member, got.fields().*member))
            << row.name << " did not come through " << path;
    });
}

TEST(HostFields, EveryFieldComesThroughTheVaultFileAndTheEditor)
{
    const VaultHost host = sampleHost(1);
    const VaultHost::Fields defaults;
    forEachHostField([&](const HostFieldRow& row, auto member, auto) {
        EXPECT_FALSE(sameField(host.fields().*member, defaults.*member))
            << row.name << ": the sample host leaves it at its default";
    });

    const Result<VaultHost> fromTree = VaultHost::fromJson(host.toJson());
    ASSERT_TRUE(fromTree) << fromTree.error().message.toStdString();
    expectEveryField(host, *fromTree, "the JSON tree");
    // The vault's own list reader takes the members as they stand in the text, without a tree.
    const Result<QList<VaultHost>> fromText = decodeRecordList<VaultHost>(
        encodeRecordList<VaultHost>({host, sampleHost(2)}).toUtf8(), QStringLiteral("hosts"));
    ASSERT_TRUE(fromText) << fromText.error().message.toStdString();
    ASSERT_EQ(fromText->size(), 2);
    expectEveryField(host, fromText->at(0), "the vault list's text");
    expectEveryField(sampleHost(2), fromText->at(1), "the vault list's text");

    expectEveryField(host, HostEditorResult::fromHost(host).toHost(host.id(), host.popularity()),
                     "the editor's result");
    // What the editor does not edit stays the stored host's: here, the id and the popularity.
    forEachHostField([&](const HostFieldRow& row, auto, auto) {
        if (row.editor == HostFieldEditor::Kept) {
            EXPECT_TRUE(QByteArray(row.name) == "id" || QByteArray(row.name) == "popularity")
                << row.name << " is not edited, but the editor's result has no way to keep it";
        }
    });
}

} // namespace
} // namespace velkor

/*
 * Checks how SettingsStore turns stored values into settings and back, over the preferences and
 * the secure store of the fixture. Loader tests put raw values in place and read them through the
 * store; saver tests go the other way and look at the raw value, so each direction is checked
 * without relying on the other. Known hosts have a loader that returns a reason instead of an
 * error. The master key test follows a key from its old preference into the secure store, with
 * failures switched on and off in between.
 */
#include <functional>

#include "StorageFixture.h"
#include "core/storage/StorageKeys.h"

namespace velkor {
namespace {

using test::await;

class SettingsStoreTest : public test::StorageFixture
{
};

// What each loader gives for what is stored (nothing stored: the default).
TEST_F(SettingsStoreTest, LoadersGiveDefaultsAndNormaliseStoredValues)
{
    struct Case
    {
        const char* name;
        std::function<void(PreferencesStore&)> store; // nothing stored when empty
        std::function<QString(SettingsStore)> load;   // the loaded value as text
        const char* expected;
    };
    // Returns a function that writes when its case is run, not while the table is built; otherwise
    // the removal at the start of each case would wipe the value. Key and text are captured by
    // value because they must outlive this call.
    auto text = [](const char* key, QString v) {
        return [key, v](PreferencesStore& p) { ASSERT_TRUE(await(p.write(QLatin1String(key), v)).ok()); };
    };
    // Kept apart from text because the stored kind matters: a loader for integers reports an error
    // when it finds a text.
    auto integer = [](const char* key, qint64 v) {
        return [key, v](PreferencesStore& p) { ASSERT_TRUE(await(p.write(QLatin1String(key), v)).ok()); };
    };
    // Renders any loader result as text, so that one table can hold loaders of different types.
    // Optional texts get brackets, which make outer blanks visible and keep a stored "none" apart
    // from no value.
    auto shown = [](const auto& r) -> QString {
        if (!r.ok())
            return QStringLiteral("error");
        using V = std::decay_t<decltype(r.value())>;
        // Branches that do not fit V are discarded at compile time; with a plain if, the last one
        // would have to compile for optionals as well, which QString::number does not take.
        if constexpr (std::is_same_v<V, QString>)
            return r.value();
        else if constexpr (std::is_same_v<V, bool>)
            return r.value() ? QStringLiteral("true") : QStringLiteral("false");
        else if constexpr (std::is_same_v<V, std::optional<QString>>)
            return r.value() ? QLatin1Char('[') + *r.value() + QLatin1Char(']') : QStringLiteral("none");
        else if constexpr (std::is_same_v<V, std::optional<bool>>)
            return r.value() ? QString::fromLatin1(*r.value() ? "true" : "false") : QStringLiteral("none");
        else if constexpr (std::is_same_v<V, std::optional<double>>)
            return r.value() ? QString::number(*r.value()) : QStringLiteral("none");
        else
            return QString::number(r.value());
    };
    // The rows show that loaders differ in strictness. A delay of 5000 comes back as stored, while
    // a concurrency of 0 or 64 falls back to 4 and is not clamped; 32 is still accepted. Session
    // days of 14 become 30, but 90 stays. The theme id keeps its outer blanks and the editor path
    // loses them, yet a blank theme id or endpoint counts as none. An empty accept key is a stored
    // value and does not bring back ArrowRight.
    const Case cases[] = {
        {"accept key absent",
         {},
         [&](SettingsStore s) { return shown(await(s.loadAutocompleteAcceptKey())); },
         "ArrowRight"},
        {"accept key empty", text("smart_autocomplete_accept_key_v1", QString()),
         [&](SettingsStore s) { return shown(await(s.loadAutocompleteAcceptKey())); }, ""},
        {"delay absent",
         {},
         [&](SettingsStore s) { return shown(await(s.loadAutocompleteDelayMs())); },
         "200"},
        {"delay unclamped", integer("smart_autocomplete_delay_ms_v1", 5000),
         [&](SettingsStore s) { return shown(await(s.loadAutocompleteDelayMs())); }, "5000"},
        {"smart terminal absent",
         {},
         [&](SettingsStore s) { return shown(await(s.loadSmartTerminalEnabled())); },
         "true"},
        {"smart terminal as text", text("smart_terminal_enabled_v1", QStringLiteral("false")),
         [&](SettingsStore s) { return shown(await(s.loadSmartTerminalEnabled())); }, "error"},
        {"theme id blank", text("terminal_theme_v1", QStringLiteral("  ")),
         [&](SettingsStore s) { return shown(await(s.loadTerminalThemeId())); }, "none"},
        {"theme id untrimmed", text("terminal_theme_v1", QStringLiteral(" dracula ")),
         [&](SettingsStore s) { return shown(await(s.loadTerminalThemeId())); }, "[ dracula ]"},
        {"font size absent",
         {},
         [&](SettingsStore s) { return shown(await(s.loadTerminalFontSize())); },
         "none"},
        {"concurrency absent",
         {},
         [&](SettingsStore s) { return shown(await(s.loadTransferConcurrency())); },
         "4"},
        {"concurrency 0", integer("transfer_concurrency_v1", 0),
         [&](SettingsStore s) { return shown(await(s.loadTransferConcurrency())); }, "4"},
        {"concurrency 64", integer("transfer_concurrency_v1", 64),
         [&](SettingsStore s) { return shown(await(s.loadTransferConcurrency())); }, "4"},
        {"concurrency 32", integer("transfer_concurrency_v1", 32),
         [&](SettingsStore s) { return shown(await(s.loadTransferConcurrency())); }, "32"},
        {"concurrency as text", text("transfer_concurrency_v1", QStringLiteral("8")),
         [&](SettingsStore s) { return shown(await(s.loadTransferConcurrency())); }, "error"},
        {"editor trimmed", text("external_editor_path_v1", QStringLiteral(" /usr/bin/vim ")),
         [&](SettingsStore s) { return shown(await(s.loadExternalEditorPath())); }, "[/usr/bin/vim]"},
        {"endpoint blank", text("backend_endpoint_v1", QStringLiteral("\t")),
         [&](SettingsStore s) { return shown(await(s.loadBackendEndpoint())); }, "none"},
        {"session days 14", integer("jwt_session_days_v1", 14),
         [&](SettingsStore s) { return shown(await(s.loadJwtSessionDays())); }, "30"},
        {"session days 90", integer("jwt_session_days_v1", 90),
         [&](SettingsStore s) { return shown(await(s.loadJwtSessionDays())); }, "90"},
        {"sidebar absent",
         {},
         [&](SettingsStore s) { return shown(await(s.loadSidebarCollapsed())); },
         "none"},
        {"verbosity", text("log_verbosity_v1", QStringLiteral("minimal")),
         [&](SettingsStore s) { return shown(await(s.loadLogVerbosity())); }, "[minimal]"},
        {"custom dark absent",
         {},
         [&](SettingsStore s) { return shown(await(s.loadCustomThemeDark())); },
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on an empty vault.
        for (const QString& key :
             {keys::autocompleteAcceptKey(), keys::autocompleteDelayMs(), keys::smartTerminalEnabled(),
              keys::terminalThemeId(), keys::transferConcurrency(), keys::externalEditorPath(),
              keys::backendEndpoint(), keys::jwtSessionDays(), keys::logVerbosity()})
            ASSERT_TRUE(await(prefs().remove(key)).ok());
        // A new case that stores under a further key needs that key in the removal list above, or
        // its value would leak into the cases after it.
        if (c.store)
            c.store(prefs());
        EXPECT_EQ(c.load(settings()), QString::fromUtf8(c.expected));
    }
}

TEST_F(SettingsStoreTest, SaversClampTrimAndRemove)
{
    SettingsStore s = settings();
    // The saver clamps where the loader falls back: saving 64 stores 32 and saving 0 stores 1,
    // although the loader would answer 4 for a raw 64 or 0.
    ASSERT_TRUE(await(s.saveTransferConcurrency(64)).ok());
    EXPECT_EQ(await(prefs().readInt(keys::transferConcurrency()))->value(), 32);
    ASSERT_TRUE(await(s.saveTransferConcurrency(0)).ok());
    EXPECT_EQ(await(prefs().readInt(keys::transferConcurrency()))->value(), 1);
    // 14 is replaced by 30 before it is stored, the same answer the loader gives for a raw 14; 365
    // is kept.
    ASSERT_TRUE(await(s.saveJwtSessionDays(14)).ok());
    EXPECT_EQ(await(prefs().readInt(keys::jwtSessionDays()))->value(), 30);
    ASSERT_TRUE(await(s.saveJwtSessionDays(365)).ok());
    EXPECT_EQ(await(prefs().readInt(keys::jwtSessionDays()))->value(), 365);

    ASSERT_TRUE(await(s.saveExternalEditorPath(QStringLiteral("  code  "))).ok());
    EXPECT_EQ(text(keys::externalEditorPath()), std::optional(QStringLiteral("code")));
    // A text of blanks is empty after trimming, and the saver then removes the key left by the
    // previous save, so the loader reports none.
    ASSERT_TRUE(await(s.saveExternalEditorPath(QStringLiteral("   "))).ok());
    EXPECT_FALSE(await(prefs().contains(keys::externalEditorPath())).value());
    EXPECT_EQ(await(s.loadExternalEditorPath()).value(), std::nullopt);
    ASSERT_TRUE(await(s.saveBackendEndpoint(QString())).ok());
    EXPECT_FALSE(await(prefs().contains(keys::backendEndpoint())).value());

    ASSERT_TRUE(await(s.saveSidebarCollapsed(false)).ok());
    ASSERT_TRUE(await(s.saveTerminalFontSize(13.5)).ok());
    ASSERT_TRUE(await(s.saveAutocompleteAcceptKey(QStringLiteral("Tab"))).ok());
    // Reopens and builds a new SettingsStore, so the values below come from what was persisted and
    // not from anything kept in s.
    reopen();
    s = settings();
    EXPECT_EQ(await(s.loadSidebarCollapsed()).value(), std::optional(false)) << "false, not none";
    EXPECT_EQ(await(s.loadTerminalFontSize()).value(), std::optional(13.5));
    EXPECT_EQ(await(s.loadAutocompleteAcceptKey()).value(), QStringLiteral("Tab"));
}

TEST_F(SettingsStoreTest, KnownHostsNeverFailAndSayWhyAValueWasNotRead)
{
    struct Case
    {
        const char* stored;
        QMap<QString, QString> expected;
        // Whether the loader has to give a reason beside the map.
        bool unreadable;
    };
    // An array and broken JSON give an empty map with a reason, whereas blank text simply means no
    // hosts. In an object, values that are not texts become their JSON form: 5 turns into "5" and
    // null into "null", so one odd entry does not cost the others.
    const Case cases[] = {
        {R"(["a"])", {}, true},
        {"not json", {}, true},
        {"  ", {}, false},
        {R"({"127.0.0.1:22":"SHA256:abc","h:2":5,"n":null})",
         {{QStringLiteral("127.0.0.1:22"), QStringLiteral("SHA256:abc")},
          {QStringLiteral("h:2"), QStringLiteral("5")},
          {QStringLiteral("n"), QStringLiteral("null")}},
         false},
    };
    for (const Case& c : cases) {
        setText(keys::knownHosts(), QString::fromUtf8(c.stored));
        const SettingsStore::KnownHosts read = await(settings().loadKnownHosts());
        EXPECT_EQ(read.hosts, c.expected) << c.stored;
        EXPECT_EQ(read.unreadable.has_value(), c.unreadable) << c.stored;
    }
    // Values that are not texts are written back as JSON, which recurses once a level.
    setText(keys::knownHosts(), QStringLiteral(R"({"h:22":)") + QString(100000, QLatin1Char('[')) +
                                    QString(100000, QLatin1Char(']')) + QLatin1Char('}'));
    // With 100000 levels the load has to return an empty map rather than run out of stack.
    EXPECT_EQ(await(settings().loadKnownHosts()).hosts, (QMap<QString, QString>()));
    // The hosts are given as b, a and stored as a, b: the map orders them by key, which makes the
    // stored text predictable enough to compare exactly.
    ASSERT_TRUE(await(settings().saveKnownHosts({{QStringLiteral("b:22"), QStringLiteral("SHA256:2")},
                                                 {QStringLiteral("a:22"), QStringLiteral("SHA256:1")}}))
                    .ok());
    EXPECT_EQ(text(keys::knownHosts()),
              std::optional(QStringLiteral(R"({"a:22":"SHA256:1","b:22":"SHA256:2"})")));

    // A value of another kind is read as empty, with its reason.
    ASSERT_TRUE(await(prefs().write(keys::knownHosts(), qint64(3))).ok());
    const SettingsStore::KnownHosts wrongKind = await(settings().loadKnownHosts());
    EXPECT_TRUE(wrongKind.hosts.isEmpty());
    EXPECT_TRUE(wrongKind.unreadable.has_value());
}

TEST_F(SettingsStoreTest, MasterKeyMovesFromThePreferenceIntoTheSecureStore)
{
    setText(keys::masterKeyLegacyPreference(), QStringLiteral(" old key "));
    // Reads still work, so the old key is found in the preference but cannot be moved. It is
    // returned all the same, trimmed, because a failed move must not lock the user out.
    secure.setFailurePolicy(
        [](auto op, const QString&) { return op == MemorySecureStore::Operation::Write; });
    EXPECT_EQ(await(settings().readMasterKey()).value(), std::optional(QStringLiteral("old key")));
    EXPECT_TRUE(text(keys::masterKeyLegacyPreference()).has_value()) << "refused move: the preference stays";

    secure.setFailurePolicy({});
    // The next read tries the move again. The preference goes away only once the secure store has
    // accepted the key, so there is no moment at which neither place holds it.
    EXPECT_EQ(await(settings().readMasterKey()).value(), std::optional(QStringLiteral("old key")));
    EXPECT_EQ(secure.values().value(keys::masterKeySecure()), QStringLiteral("old key"));
    EXPECT_FALSE(text(keys::masterKeyLegacyPreference()).has_value());

    // A blank stored key is no key; a secure store that cannot be read is an error, not "no key".
    secure.values().insert(keys::masterKeySecure(), QStringLiteral("  "));
    // The preference was removed by the move above, so no older key can step in for the blank one.
    EXPECT_EQ(await(settings().readMasterKey()).value(), std::nullopt);
    secure.setFailurePolicy([](auto op, const QString&) { return op == MemorySecureStore::Operation::Read; });
    EXPECT_FALSE(await(settings().readMasterKey()).ok());

    secure.setFailurePolicy(
        [](auto op, const QString&) { return op == MemorySecureStore::Operation::Write; });
    // Puts an old key back, to see what a refused write does to it: the caller gets an error and
    // the preference still holds "legacy", not "new".
    setText(keys::masterKeyLegacyPreference(), QStringLiteral("legacy"));
    EXPECT_FALSE(await(settings().writeMasterKey(QStringLiteral("new"))).ok());
    EXPECT_EQ(text(keys::masterKeyLegacyPreference()), std::optional(QStringLiteral("legacy")))
        << "a refused key is written nowhere else";
    secure.setFailurePolicy({});
    // A successful write trims the key and also removes the old preference, which would otherwise
    // leave two different keys stored.
    ASSERT_TRUE(await(settings().writeMasterKey(QStringLiteral("  new  "))).ok());
    EXPECT_EQ(secure.values().value(keys::masterKeySecure()), QStringLiteral("new"));
    EXPECT_FALSE(text(keys::masterKeyLegacyPreference()).has_value());
}

} // namespace
} // namespace velkor

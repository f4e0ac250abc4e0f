#include <gtest/gtest.h>

#include <QTest>

#include "core/ManualClock.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/SessionView.h"
#include "sessions/TabOnlyKinds.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "sessions/smart/AutocompletePopup.h"
#include "sessions/smart/SmartCommands.h"
#include "sessions/smart/SmartTerminal.h"
#include "sessions/smart/SuggestionChip.h"
#include "widgets/IconButton.h"

// The smart terminal on the real terminal view, driven by key events and a clock the tests move:
// what reaches the remote side (the terminal's input) for each key, when the popup shows, and what
// the accept key does with and without a suggestion.

namespace velkor::test {
namespace {

TEST(SmartCommands, FirstTenMatchesShortestFirst)
{
    EXPECT_EQ(builtInCommands().size(), 158);
    const std::pair<const char*, QStringList> cases[] = {
        {"gi", {QStringLiteral("git")}},
        {"s", QStringLiteral("su scp sed ssh sort stat sudo sleep shutdown systemctl").split(u' ')},
        {"d", QStringLiteral("df du dig dir dnf date diff docker docker-compose").split(u' ')},
        {"DO", QStringLiteral("docker docker-compose").split(u' ')},
        {"docker-", {QStringLiteral("docker-compose")}},
        {"", {}},
        {"   ", {}},
        {"git st", {}},
        {"qqq", {}},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(suggestCommands(QString::fromLatin1(line)), expected) << line;
}

class SmartTerminalKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setClock(clock);
        view.resize(900, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    WorkspaceState::SessionPtr open(std::optional<bool> smart = std::nullopt,
                                    ConnectionKind kind = ConnectionKind::Ssh)
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("h%1").arg(++hosts);
        f.title = f.id;
        f.kind = kind;
        f.host = QStringLiteral("127.0.0.1");
        f.port = 1;
        f.username = QStringLiteral("me");
        f.enableSmartAutocomplete = smart;
        await(state.connectNewSession(VaultHost(f)));
        auto s = state.sessions().last();
        // Whatever the failed connection wrote is not typing.
        QCoreApplication::processEvents();
        return s;
    }
    void settings(const QString& acceptKey, bool enabled = true, int delayMs = 200)
    {
        view.setSmartTerminalSettings({.enabled = enabled, .delayMs = delayMs, .acceptKey = acceptKey});
    }

    TerminalView* terminalView() const { return view.sessionView()->terminalView(); }
    SmartTerminal* smart() const { return view.sessionView()->smartTerminal(); }
    AutocompletePopup* popup() const { return view.sessionView()->autocompletePopup(); }
    bool popupShown() const { return popup()->isVisible(); }
    QString typed(const WorkspaceState::SessionPtr& s) const { return env.typed.value(s->id()); }
    void keys(const QString& text) { QTest::keyClicks(terminalView(), text); }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(terminalView(), k, mods);
    }

    ManualClock clock;
    NativeLib lib; // never initialised: the sessions fail, their terminals still take keys
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, tabOnlyKinds()};
    WorkspaceView view{state};
    int hosts = 0;
};

struct AcceptCase
{
    const char* setting;
    Qt::Key key;
    const char* keyBytes; // what the key sends when it accepts nothing
};

// With a suggestion showing, the accept key types the rest of it and nothing of its own; without
// one, the same key reaches the remote side as it always does.
TEST_F(SmartTerminalKeys, AcceptKeyTypesTheRestAndOtherwiseReachesTheRemoteSide)
{
    const AcceptCase cases[] = {
        {"ArrowRight", Qt::Key_Right, "\x1b[C"},
        {"Tab", Qt::Key_Tab, "\t"},
        {"Enter", Qt::Key_Return, "\r"},
        {"Space", Qt::Key_Space, " "},
        {"something else", Qt::Key_Right, "\x1b[C"},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.setting);
        settings(QString::fromLatin1(c.setting));
        auto s = open();
        keys(QStringLiteral("gi"));
        EXPECT_FALSE(popupShown()) << "suggestions wait for the pause";
        clock.advanceMs(200);
        ASSERT_TRUE(popupShown());
        ASSERT_EQ(popup()->chips().size(), 1);
        EXPECT_EQ(popup()->chips().first()->head(), QStringLiteral("gi"));
        EXPECT_EQ(popup()->chips().first()->tail(), QStringLiteral("t"));

        key(c.key);
        EXPECT_EQ(typed(s), QStringLiteral("git"));
        EXPECT_FALSE(popupShown());
        EXPECT_EQ(smart()->line(), QStringLiteral("git"));
        clock.advanceMs(1000);
        EXPECT_FALSE(popupShown()) << "nothing is offered until the next key";

        key(c.key);
        EXPECT_EQ(typed(s), QStringLiteral("git") + QString::fromLatin1(c.keyBytes));
        state.closeActiveSplitGroup();
    }
}

// A key that accepts nothing is never swallowed: a suggestion that does not start with the line as
// typed (capitals), and every other key while the popup shows, go out at once and unchanged.
TEST_F(SmartTerminalKeys, KeysThatAcceptNothingGoOutUnchanged)
{
    settings(QStringLiteral("ArrowRight"));
    auto s = open();
    keys(QStringLiteral("DO"));
    clock.advanceMs(200);
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(popup()->suggestions(), QStringLiteral("docker docker-compose").split(u' '));
    key(Qt::Key_Right);
    EXPECT_EQ(typed(s), QStringLiteral("DO\x1b[C"));

    key(Qt::Key_Escape);
    keys(QStringLiteral("gi"));
    clock.advanceMs(200);
    ASSERT_TRUE(popupShown());
    const qsizetype before = typed(s).size();
    const std::pair<Qt::Key, const char*> passing[] = {
        {Qt::Key_Left, "\x1b[D"}, {Qt::Key_Up, "\x1b[A"}, {Qt::Key_Tab, "\t"}, {Qt::Key_F5, "\x1b[15~"}};
    QString expected = typed(s);
    for (const auto& [k, bytes] : passing) {
        key(k);
        expected += QString::fromLatin1(bytes);
        EXPECT_EQ(typed(s), expected) << k;
    }
    // A typed letter goes out at once; the popup keeps the old list until the next pause.
    key(Qt::Key_X);
    EXPECT_EQ(typed(s).mid(before), QStringLiteral("\x1b[D\x1b[A\t\x1b[15~x"));
}

// Ctrl+Right is the shell's own word jump, not an accept.
TEST_F(SmartTerminalKeys, ControlWithTheAcceptKeyIsNotAnAccept)
{
    settings(QStringLiteral("ArrowRight"));
    auto s = open();
    keys(QStringLiteral("gi"));
    clock.advanceMs(200);
    ASSERT_TRUE(popupShown());
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(typed(s), QStringLiteral("gi\x1b[1;5C"));
    EXPECT_TRUE(popupShown());
}

TEST_F(SmartTerminalKeys, OneLookupAfterTheLastKeyOfAPause)
{
    settings(QStringLiteral("ArrowRight"), true, 500);
    auto s = open();
    key(Qt::Key_G);
    clock.advanceMs(400);
    key(Qt::Key_R);
    clock.advanceMs(499);
    EXPECT_FALSE(popupShown());
    clock.advanceMs(1);
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(popup()->suggestions(),
              QStringList({QStringLiteral("grep"), QStringLiteral("groups"), QStringLiteral("gradle")}));
    // Backspace after "gre" looks up "gr" again; on an empty line it does nothing at all.
    key(Qt::Key_E);
    key(Qt::Key_Backspace);
    clock.advanceMs(500);
    EXPECT_EQ(smart()->line(), QStringLiteral("gr"));
    EXPECT_EQ(popup()->suggestions(),
              QStringList({QStringLiteral("grep"), QStringLiteral("groups"), QStringLiteral("gradle")}));
    EXPECT_EQ(typed(s), QStringLiteral("gre\x7f"));
    key(Qt::Key_Escape);
    key(Qt::Key_Backspace);
    EXPECT_EQ(smart()->line(), QString());
    EXPECT_FALSE(smart()->timerPending());
}

// Enter, Escape, Ctrl+C, Ctrl+D and Space end the line: the popup goes and the next word starts
// afresh; each key still reaches the remote side.
TEST_F(SmartTerminalKeys, LineEndsWithTheKeysThatEndACommand)
{
    settings(QStringLiteral("Tab"));
    auto s = open();
    const std::pair<Qt::Key, Qt::KeyboardModifiers> enders[] = {{Qt::Key_Return, Qt::NoModifier},
                                                                {Qt::Key_Escape, Qt::NoModifier},
                                                                {Qt::Key_C, Qt::ControlModifier},
                                                                {Qt::Key_D, Qt::ControlModifier},
                                                                {Qt::Key_Space, Qt::NoModifier}};
    for (const auto& [k, mods] : enders) {
        keys(QStringLiteral("do"));
        clock.advanceMs(200);
        ASSERT_TRUE(popupShown()) << k;
        const qsizetype before = typed(s).size();
        key(k, mods);
        EXPECT_FALSE(popupShown()) << k;
        EXPECT_EQ(smart()->line(), QString()) << k;
        EXPECT_GT(typed(s).size(), before) << k;
        clock.advanceMs(1000);
        EXPECT_FALSE(popupShown()) << k;
    }
}

TEST_F(SmartTerminalKeys, HostChoiceOverridesTheSetting)
{
    const std::tuple<std::optional<bool>, bool, bool> cases[] = {
        {std::nullopt, true, true}, {std::nullopt, false, false}, {true, false, true},
        {false, true, false},       {true, true, true},           {false, false, false},
    };
    for (const auto& [host, global, shown] : cases) {
        SCOPED_TRACE(testing::Message()
                     << (host ? (*host ? "host on" : "host off") : "host unset") << " global " << global);
        settings(QStringLiteral("ArrowRight"), global);
        auto s = open(host);
        keys(QStringLiteral("gi"));
        clock.advanceMs(200);
        EXPECT_EQ(popupShown(), shown);
        key(Qt::Key_Right);
        EXPECT_EQ(typed(s), shown ? QStringLiteral("git") : QStringLiteral("gi\x1b[C"));
        state.closeActiveSplitGroup();
    }
}

TEST_F(SmartTerminalKeys, TurningItOffHidesThePopupAtTheNextKey)
{
    settings(QStringLiteral("ArrowRight"));
    auto s = open();
    keys(QStringLiteral("gi"));
    clock.advanceMs(200);
    ASSERT_TRUE(popupShown());
    settings(QStringLiteral("ArrowRight"), false);
    key(Qt::Key_T);
    EXPECT_FALSE(popupShown());
    EXPECT_TRUE(smart()->suggestions().isEmpty());
    EXPECT_EQ(typed(s), QStringLiteral("git"));
}

TEST_F(SmartTerminalKeys, ChipTapTypesTheRestAndHideKeepsTheLine)
{
    settings(QStringLiteral("ArrowRight"));
    auto s = open();
    keys(QStringLiteral("s"));
    clock.advanceMs(200);
    ASSERT_TRUE(popupShown());
    ASSERT_GE(popup()->chips().size(), 2);
    EXPECT_TRUE(popup()->chips().at(0)->isFirst());
    EXPECT_FALSE(popup()->chips().at(1)->isFirst());
    EXPECT_EQ(popup()->chips().at(1)->head() + popup()->chips().at(1)->tail(), QStringLiteral("scp"));
    QTest::mouseClick(popup()->chips().at(1), Qt::LeftButton);
    EXPECT_EQ(typed(s), QStringLiteral("scp"));
    EXPECT_FALSE(popupShown());

    key(Qt::Key_Escape);
    keys(QStringLiteral("gi"));
    clock.advanceMs(200);
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(popup()->hideButton()->toolTip(), QStringLiteral("Hide suggestions"));
    QTest::mouseClick(popup()->hideButton(), Qt::LeftButton);
    EXPECT_FALSE(popupShown());
    EXPECT_EQ(smart()->line(), QStringLiteral("gi"));
    // The keyboard stayed with the terminal; the accept key now reaches the remote side.
    key(Qt::Key_Right);
    EXPECT_TRUE(typed(s).endsWith(QStringLiteral("gi\x1b[C")));
}

// The popup comes and goes without the terminal changing size: a new size would make the remote
// shell, or a full-screen program, redraw on every suggestion.
TEST_F(SmartTerminalKeys, TerminalKeepsItsSizeAsThePopupComesAndGoes)
{
    settings(QStringLiteral("ArrowRight"));
    auto s = open();
    QCoreApplication::processEvents();
    const int rows = s->terminal()->rows();
    const int columns = s->terminal()->columns();
    keys(QStringLiteral("gi"));
    clock.advanceMs(200);
    ASSERT_TRUE(popupShown());
    QCoreApplication::processEvents();
    EXPECT_EQ(s->terminal()->rows(), rows);
    EXPECT_EQ(s->terminal()->columns(), columns);
    key(Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(s->terminal()->rows(), rows);
}

// The tracked line is the shown session's: another tab starts with its own, and a tab shown again
// goes on from where its typing stopped.
TEST_F(SmartTerminalKeys, EachSessionKeepsItsOwnLine)
{
    settings(QStringLiteral("ArrowRight"));
    auto first = open();
    keys(QStringLiteral("do"));
    auto second = open();
    EXPECT_EQ(smart()->line(), QString());
    keys(QStringLiteral("gi"));
    clock.advanceMs(200);
    ASSERT_TRUE(popupShown());
    state.selectSessionTab(0);
    EXPECT_FALSE(popupShown());
    EXPECT_EQ(smart()->line(), QStringLiteral("do"));
    keys(QStringLiteral("c"));
    clock.advanceMs(200);
    EXPECT_EQ(popup()->suggestions(),
              QStringList({QStringLiteral("docker"), QStringLiteral("docker-compose")}));
    EXPECT_EQ(typed(first), QStringLiteral("doc"));
    EXPECT_EQ(typed(second), QStringLiteral("gi"));
}

TEST_F(SmartTerminalKeys, TelnetSessionsGetSuggestionsToo)
{
    settings(QStringLiteral("Enter"));
    auto s = open(std::nullopt, ConnectionKind::Telnet);
    keys(QStringLiteral("gi"));
    clock.advanceMs(200);
    ASSERT_TRUE(popupShown());
    key(Qt::Key_Return);
    EXPECT_EQ(typed(s), QStringLiteral("git"));
    key(Qt::Key_Return);
    EXPECT_EQ(typed(s), QStringLiteral("git\r"));
}

} // namespace
} // namespace velkor::test

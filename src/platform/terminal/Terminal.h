#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <vterm_keycodes.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "platform/terminal/TerminalLine.h"
#include "platform/terminal/TerminalPos.h"

struct VTerm;
struct VTermState;

namespace velkor {

class TerminalInputGuard;
class TerminalScreen;
class Utf8Stream;

// A terminal emulator: libvterm parses what the remote side writes and keeps the modes; the cells,
// the scrollback and the text live here, and so does the pen: SGR, most of what coloured output
// is made of, is applied here without libvterm (whose pen is brought up when it is read). It knows nothing of
// sessions: the owner feeds it output, and hears about typed input and size changes through two callbacks.
// Views (TerminalView) attach to it, several at once if need be.
class Terminal final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Terminal)

public:
    // Text for the remote side: typed keys, pastes, mouse reports and the terminal's own replies.
    using InputHandler = std::function<void(const QString& text)>;
    using ResizeHandler = std::function<void(int columns, int rows, int pixelWidth, int pixelHeight)>;
    enum class MouseMode
    {
        None,
        Click,
        Drag,
        Move
    };

    explicit Terminal(int scrollbackLines, QObject* parent = nullptr);
    Terminal(int columns, int rows, int scrollbackLines, QObject* parent = nullptr);
    ~Terminal() override;

    // Output of the remote side. Bytes are UTF-8; a character split across two writes is joined.
    void write(QByteArrayView bytes);
    void write(QStringView text);

    void setInputHandler(InputHandler handler) { m_onInput = std::move(handler); }
    void setResizeHandler(ResizeHandler handler) { m_onResize = std::move(handler); }

    // The views decide the size; the resize callback hears of every change of columns or rows
    // (and of the first size given). No reflow: lines keep their cells, cut or padded.
    void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);
    int columns() const;
    int rows() const;

    // Input, mapped to sequences by libvterm (application cursor and keypad modes included).
    void sendKey(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
    void sendCharacter(char32_t character, VTermModifier modifiers = VTERM_MOD_NONE);
    // A key's own sequence, for the keys libvterm has none for (F13 and up, Menu).
    void sendSequence(QByteArrayView sequence);
    // Pastes text, bracketed when the remote side asked for it. Escape and other control
    // characters (tab and line ends aside) are dropped so a paste cannot end the bracket early
    // or type commands of its own.
    void paste(QStringView text);
    MouseMode mouseMode() const { return m_mouseMode; }
    void sendMouseMove(int row, int column, VTermModifier modifiers = VTERM_MOD_NONE);
    void sendMouseButton(int button, bool pressed, VTermModifier modifiers = VTERM_MOD_NONE);
    void focusIn();
    void focusOut();

    // Lines are numbered across scrollback and screen: firstLine() is the oldest kept line,
    // screenTopLine() the screen's first row; numbers stay with their line as it scrolls.
    std::int64_t firstLine() const;
    std::int64_t screenTopLine() const;
    int scrollbackLines() const;
    int scrollbackLimit() const { return m_scrollbackLimit; }
    // Line `number`; one from the scrollback is unpacked into `scratch`.
    const TerminalLine& line(std::int64_t number, TerminalLine& scratch) const;
    TerminalPos cursor() const;
    bool cursorVisible() const { return m_cursorVisible; }
    bool altScreen() const;
    bool reverseVideo() const { return m_reverseVideo; }
    QString title() const { return m_title; }
    // Text of the cells from `start` to `end`, both included, in either order. Rows end in "\n"
    // unless they wrapped; trailing blanks are dropped.
    QString text(TerminalPos start, TerminalPos end) const;
    // Bytes held by the screens and the scrollback (libvterm's own state aside).
    std::size_t memoryUsage() const;

Q_SIGNALS:
    // Once per write, or when the size or the screen changed otherwise.
    void contentsChanged();
    void titleChanged(const QString& title);
    void bell();

private:
    struct Callbacks;
    struct Allocator;

    // libvterm's pen attributes as SGR sets them (its own reports included).
    struct SgrPen
    {
        std::uint32_t fg = 0;
        std::uint32_t bg = 0;
        int underline = 0;
        int font = 0;
        bool bold = false;
        bool italic = false;
        bool blink = false;
        bool reverse = false;
        bool strike = false;
    };

    bool applySgr(const long* args, int count);
    void penFromSgr();
    QByteArrayView penSync();
    void parse(QByteArrayView clean);
    void keepCursorOnScreen();
    void flushInput();

    VTerm* m_vt = nullptr;
    VTermState* m_state = nullptr;
    std::unique_ptr<TerminalScreen> m_screen;
    std::unique_ptr<TerminalInputGuard> m_guard;
    std::unique_ptr<Utf8Stream> m_utf8;
    int m_scrollbackLimit;
    InputHandler m_onInput;
    ResizeHandler m_onResize;
    QByteArray m_pendingInput;
    SgrPen m_sgr;
    QByteArray m_penSync;
    bool m_cursorVisible = true;
    bool m_reverseVideo = false;
    MouseMode m_mouseMode = MouseMode::None;
    QString m_title;
    QString m_pendingTitle;
    bool m_titlePending = false;
    bool m_bellPending = false;
    int m_reportedColumns = -1;
    int m_reportedRows = -1;
};

} // namespace velkor

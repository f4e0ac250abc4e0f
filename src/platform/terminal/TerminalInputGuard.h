#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArrayView>

struct VTerm;
struct VTermState;

namespace velkor {

// Stands in front of libvterm 0.1.4's parser, which trusts what it is given: it stores CSI
// parameters past its 16 slots, repeats (REP) a glyph of width 0 forever, keeps scroll margins
// that a smaller screen leaves empty, reads past its input on an ST that is cut apart, and
// formats a pointer from an integer when asked for a status it does not know. The guard follows
// the parser's own state machine byte by byte (in UTF-8 mode, as the terminal sets it), so it sees each
// sequence start and end exactly where libvterm does, and cancels (CAN) or drops what would reach those
// faults.
class TerminalInputGuard
{
public:
    // More separators than this would overrun libvterm's parameters; such a sequence is dropped.
    static constexpr int MaxSeparators = 15;
    // A parameter stops growing here: libvterm's sums overflow, every count is clamped anyway.
    static constexpr std::uint32_t MaxParameter = 99999;

    TerminalInputGuard(VTerm* vt, VTermState* state, int rows, int columns);

    void write(const char* bytes, std::size_t length);
    // Called just after libvterm ran a cursor restore (DECRC), with the parser between sequences.
    void setCursorRestoredHandler(void (*handler)(void*), void* context)
    {
        m_onCursorRestored = handler;
        m_cursorRestoredContext = context;
    }
    // Takes over SGR: `apply` gets each whole SGR sequence whose parameters it can handle as
    // libvterm's (as libvterm's parser gives them: CSI_ARG_MISSING, CSI_ARG_FLAG_MORE) and returns
    // whether it did; libvterm never sees those. Its pen then lags behind, and before any sequence
    // that may read it (a cursor save, a status report, anything not plainly a move or an erase)
    // `sync` runs, with libvterm between sequences, and returns the sequence that brings it up.
    struct PenHandler
    {
        bool (*apply)(void* context, const long* args, int count) = nullptr;
        QByteArrayView (*sync)(void* context) = nullptr;
        void* context = nullptr;
    };
    void setPenHandler(PenHandler handler) { m_pen = handler; }
    // Called just after an ED 3 (erase the scrollback) went to libvterm.
    void setScrollbackErasedHandler(void (*handler)(void*), void* context)
    {
        m_onScrollbackErased = handler;
        m_scrollbackErasedContext = context;
    }
    // From the putglyph callback: REP draws the last glyph again, with its width.
    void glyphDrawn(int width) { m_glyphWidth = width; }
    // After vterm_set_size: margins the new size leaves empty are reset, the cursor kept.
    void resized(int rows, int columns);

private:
    enum class State : std::uint8_t
    {
        Normal,
        Escape,
        CsiLeader,
        CsiArgs,
        CsiIntermed,
        String,
        EscapeInString
    };
    static constexpr std::uint32_t Missing = 0xFFFFFFFF;

    const unsigned char* plainCsiEnd(const unsigned char* p, const unsigned char* end);
    // Whether the plain CSI from `escape` to `end` was an SGR that the pen took.
    bool tookSgr(const unsigned char* escape, const unsigned char* end);
    // A DECSET (set) or DECRST of the last plain CSI's modes.
    void noteModes(bool set);
    // Brings libvterm's pen up before the sequence whose ESC is at `escape`, if it lags.
    void syncPen(const unsigned char* escape);
    void step(const unsigned char* p);
    bool escapeInString(const unsigned char* p);
    // Hands libvterm the bytes up to `end`; skip() also drops the byte at `byte`.
    void forwardTo(const unsigned char* end);
    void skip(const unsigned char* byte);
    // Drops the byte and cancels the sequence in libvterm.
    void cancel(const unsigned char* byte);
    bool dcsAnswered(const unsigned char* contentEnd) const;
    void escapeDispatch(const unsigned char* final);
    void csiDispatch(const unsigned char* final);
    void setTopBottom(std::uint32_t top, std::uint32_t bottom);
    void setLeftRight(std::uint32_t left, std::uint32_t right);
    bool marginsEmpty() const;

    VTerm* m_vt;
    VTermState* m_state;
    void (*m_onCursorRestored)(void*) = nullptr;
    PenHandler m_pen;
    bool m_penBehind = false;     // libvterm's pen lags behind the SGRs taken
    bool m_cursorUnbound = false; // a cursor restore since libvterm's last CSI
    bool m_originMode = false;    // DECOM may be on: the cursor's bounds are the margins
    // The last plain CSI's parameters and whether it had a leader.
    long m_csiArgs[MaxSeparators + 1] = {};
    int m_csiCount = 0;
    bool m_csiLeader = false;
    void* m_cursorRestoredContext = nullptr;
    void (*m_onScrollbackErased)(void*) = nullptr;
    void* m_scrollbackErasedContext = nullptr;
    const unsigned char* m_from = nullptr;         // start of the bytes not yet handed on
    const unsigned char* m_stringEscape = nullptr; // the ESC after a string, in this write
    const unsigned char* m_stringStart = nullptr;  // the string's opening byte, while unsplit
    bool m_dcs = false;
    State m_parser = State::Normal;
    // The rest of the current sequence is dropped; libvterm already had a CAN.
    bool m_swallow = false;
    bool m_leader = false;
    int m_intermeds = 0;
    unsigned char m_firstIntermed = 0;
    int m_separators = 0;
    std::uint32_t m_value = Missing;
    std::uint32_t m_args[2] = {Missing, Missing};
    int m_glyphWidth = 0;
    // libvterm's margins as it holds them (-1: the screen's edge), and its size.
    int m_top = 0;
    int m_bottom = -1;
    int m_left = 0;
    int m_right = -1;
    int m_rows;
    int m_columns;
};

} // namespace velkor

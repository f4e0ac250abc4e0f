#include "platform/terminal/TerminalInputGuard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <vterm.h>

namespace velkor {

namespace {

constexpr unsigned char Bel = 0x07;
constexpr unsigned char Can = 0x18;
constexpr unsigned char Sub = 0x1A;
constexpr unsigned char Esc = 0x1B;
constexpr unsigned char Del = 0x7F;
constexpr char CanByte[] = "\x18";

bool isIntermediate(unsigned char c)
{
    return c >= 0x20 && c <= 0x2F;
}

bool isLeader(unsigned char c)
{
    return c >= 0x3C && c <= 0x3F;
}

// Cursor moves, erases, scrolls, inserts and deletes: libvterm's pen has no part in them (what an
// erase leaves takes the screen's own pen).
bool leavesPenAlone(const unsigned char* end)
{
    return std::memchr("@ABCDEFGHJKLMPSTX`adefg", end[-1], 23) != nullptr;
}

} // namespace

TerminalInputGuard::TerminalInputGuard(VTerm* vt, VTermState* state, int rows, int columns)
    : m_vt(vt), m_state(state), m_rows(rows), m_columns(columns)
{}

void TerminalInputGuard::write(const char* bytes, std::size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = p + length;
    m_from = p;
    m_stringEscape = nullptr;
    m_stringStart = nullptr;
    while (p < end) {
        if (m_parser == State::Normal) {
            // Text and controls leave the parser where it is (its decoders stop at every C0
            // byte): only ESC starts a sequence.
            const void* escape = std::memchr(p, Esc, static_cast<std::size_t>(end - p));
            if (!escape)
                break;
            const auto* at = static_cast<const unsigned char*>(escape);
            p = at + 1;
            if (const unsigned char* after = plainCsiEnd(p, end)) {
                if (tookSgr(at, after)) {
                    m_from = after;
                } else if (m_penBehind && (m_csiLeader || !leavesPenAlone(after))) {
                    syncPen(at);
                }
                m_cursorUnbound = false;
                if (m_csiLeader && (after[-1] == 'h' || after[-1] == 'l') && *(p + 1) == '?')
                    noteModes(after[-1] == 'h');
                p = after;
                continue;
            }
            if (m_penBehind)
                syncPen(at);
            m_intermeds = 0;
            m_parser = State::Escape;
            continue;
        }
        if (m_parser == State::String && !m_swallow) {
            while (p < end && *p >= 0x20 && *p != Del)
                ++p;
            if (p == end)
                break;
        }
        step(p);
        ++p;
    }
    forwardTo(end);
}

// Most sequences are short CSIs that libvterm parses without any of the faults, whole in one
// write: `ESC [`, at most one leader, parameters of at most five digits and no more separators
// than libvterm holds, and a final byte that is not REP or a margin. Returns the end of such a
// sequence starting at `p` (just after its ESC), or null for any other to go byte by byte. The
// parameters are kept as libvterm's parser keeps them (CSI_ARG_MISSING, CSI_ARG_FLAG_MORE).
const unsigned char* TerminalInputGuard::plainCsiEnd(const unsigned char* p, const unsigned char* end)
{
    if (p == end || *p != '[')
        return nullptr;
    ++p;
    const bool leader = p < end && isLeader(*p);
    if (leader)
        ++p;
    int count = 0;
    int digits = 0;
    long value = 0;
    for (; p < end; ++p) {
        const unsigned c = *p;
        if (c - '0' < 10u) {
            if (++digits > 5)
                return nullptr;
            value = value * 10 + (c - '0');
            continue;
        }
        const long arg = digits == 0 ? static_cast<long>(CSI_ARG_MISSING) : value;
        if (c == ';' || c == ':') {
            if (count == MaxSeparators)
                return nullptr;
            m_csiArgs[count++] = c == ':' ? (arg | CSI_ARG_FLAG_MORE) : arg;
            value = 0;
            digits = 0;
        } else if (c >= 0x40 && c <= 0x7E) {
            m_csiArgs[count++] = arg;
            m_csiCount = count;
            m_csiLeader = leader;
            return leader || (c != 'b' && c != 'r' && c != 's' && c != 'J') ? p + 1 : nullptr;
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

bool TerminalInputGuard::tookSgr(const unsigned char* escape, const unsigned char* end)
{
    if (!m_pen.apply || end[-1] != 'm' || m_csiLeader || m_cursorUnbound || m_originMode)
        return false;
    // libvterm brings the cursor back within the screen after every CSI, an SGR too.
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    if (cursor.row < 0 || cursor.row >= m_rows || cursor.col < 0 || cursor.col >= m_columns)
        return false;
    // The text before it is drawn with the pen as it was.
    forwardTo(escape);
    if (!m_pen.apply(m_pen.context, m_csiArgs, m_csiCount))
        return false;
    m_penBehind = true;
    return true;
}

void TerminalInputGuard::noteModes(bool set)
{
    for (int i = 0; i < m_csiCount; ++i) {
        if (CSI_ARG(m_csiArgs[i]) == 6)
            m_originMode = set;
    }
}

void TerminalInputGuard::syncPen(const unsigned char* escape)
{
    forwardTo(escape);
    const QByteArrayView sgr = m_pen.sync(m_pen.context);
    vterm_input_write(m_vt, sgr.data(), static_cast<std::size_t>(sgr.size()));
    m_penBehind = false;
}

// One byte inside a sequence, checked in the order libvterm's vterm_input_write checks it.
void TerminalInputGuard::step(const unsigned char* p)
{
    const unsigned char c = *p;
    if (m_parser == State::EscapeInString && !escapeInString(p))
        return;
    if (m_parser == State::String && ((c < 0x20 && c != Esc && c != Bel) || c == Del))
        m_stringStart = nullptr; // libvterm splits the string there
    if (c == 0x00 || c == Del)
        return;
    if (c == Can || c == Sub) {
        m_parser = State::Normal;
        m_swallow = false;
        return;
    }
    if (c == Esc) {
        m_intermeds = 0;
        if (m_parser == State::String) {
            m_parser = State::EscapeInString;
            m_stringEscape = p;
            if (m_swallow)
                skip(p);
        } else {
            m_parser = State::Escape;
            m_swallow = false;
        }
        return;
    }
    // Other C0 controls run inside any sequence, a cancelled one too; BEL ends a string.
    if (c < 0x20 && !(c == Bel && m_parser == State::String))
        return;

    const bool drop = m_swallow;
    if (drop)
        skip(p);

    switch (m_parser) {
    case State::Normal:
        break;
    case State::EscapeInString:
        m_parser = State::Escape;
        [[fallthrough]];
    case State::Escape:
        if (c == 'P' || c == ']') {
            m_parser = State::String;
            m_dcs = c == 'P';
            m_stringStart = p;
        } else if (c == '[') {
            m_parser = State::CsiLeader;
            m_leader = false;
        } else if (isIntermediate(c)) {
            if (m_intermeds == 0)
                m_firstIntermed = c;
            m_intermeds = std::min(m_intermeds + 1, 15);
        } else if (m_intermeds == 0 && c >= 0x40 && c < 0x60) {
            m_parser = State::Normal; // a C1 control written as ESC and a letter
        } else if (c >= 0x30 && c < 0x7F) {
            if (!drop)
                escapeDispatch(p);
            m_parser = State::Normal;
        }
        break;
    case State::CsiLeader:
        if (c >= 0x3C && c <= 0x3F) {
            m_leader = true;
            break;
        }
        m_parser = State::CsiArgs;
        m_separators = 0;
        m_value = Missing;
        m_args[0] = m_args[1] = Missing;
        [[fallthrough]];
    case State::CsiArgs:
        if (c >= '0' && c <= '9') {
            if (drop)
                break;
            const std::uint32_t value = (m_value == Missing ? 0 : m_value) * 10 + (c - '0');
            if (value > MaxParameter)
                skip(p);
            else
                m_value = value;
            break;
        }
        if (c == ';' || c == ':') {
            if (drop)
                break;
            if (m_separators == MaxSeparators) {
                cancel(p);
                m_swallow = true;
                break;
            }
            if (m_separators < 2)
                m_args[m_separators] = m_value;
            ++m_separators;
            m_value = Missing;
            break;
        }
        if (m_separators < 2)
            m_args[m_separators] = m_value;
        m_intermeds = 0;
        m_parser = State::CsiIntermed;
        [[fallthrough]];
    case State::CsiIntermed:
        if (isIntermediate(c)) {
            m_intermeds = std::min(m_intermeds + 1, 15);
            break;
        }
        if (c >= 0x40 && c <= 0x7E && !drop)
            csiDispatch(p);
        m_cursorUnbound = false;
        m_parser = State::Normal; // the final byte, or one that ends the sequence as invalid
        break;
    case State::String:
        if (c == Bel) {
            if (!drop && m_dcs && !dcsAnswered(p))
                cancel(p);
            m_parser = State::Normal;
        }
        break;
    }
    if (m_parser == State::Normal)
        m_swallow = false;
}

// A byte after the ESC that follows a string's text. libvterm 0.1.4 takes an ST whose two bytes
// reach it in different writes, or with a control between them, for a string of length -1 and
// reads past its input: such an ST cancels the string instead. Returns whether the byte goes on
// as one after an ESC.
bool TerminalInputGuard::escapeInString(const unsigned char* p)
{
    const unsigned char c = *p;
    if (c == '\\') {
        if (m_swallow)
            skip(p);
        else if (m_stringEscape != p - 1 || m_from > p - 1 || (m_dcs && !dcsAnswered(p - 1)))
            cancel(p);
        m_parser = State::Normal;
        m_swallow = false;
        return false;
    }
    if (!m_swallow)
        return true;
    if (c == Can || c == Sub || c == 0x00 || c == Del)
        return true;
    if (c < 0x20 && c != Esc)
        return true;
    // The ESC was dropped with the string, but it starts an escape sequence of its own.
    forwardTo(p);
    vterm_input_write(m_vt, "\x1b", 1);
    m_swallow = false;
    return true;
}

void TerminalInputGuard::forwardTo(const unsigned char* end)
{
    if (end > m_from)
        vterm_input_write(m_vt, reinterpret_cast<const char*>(m_from),
                          static_cast<std::size_t>(end - m_from));
    m_from = std::max(m_from, end);
}

void TerminalInputGuard::skip(const unsigned char* byte)
{
    forwardTo(byte);
    m_from = byte + 1;
}

void TerminalInputGuard::cancel(const unsigned char* byte)
{
    skip(byte);
    vterm_input_write(m_vt, CanByte, 1);
}

// libvterm answers a status request (DCS $ q) with a format that reads the request's length as
// a string pointer unless it knows the setting asked for. A DCS passes only when libvterm sees it
// whole and it is no request or one of those; libvterm does nothing with any other DCS.
bool TerminalInputGuard::dcsAnswered(const unsigned char* contentEnd) const
{
    if (!m_stringStart || m_from > m_stringStart)
        return false;
    const auto* content = reinterpret_cast<const char*>(m_stringStart + 1);
    const auto length = static_cast<std::size_t>(contentEnd - (m_stringStart + 1));
    if (length < 2 || content[0] != '$' || content[1] != 'q')
        return true;
    const std::string_view setting(content + 2, length - 2);
    return setting == "m" || setting == "r" || setting == "s" || setting == " q" || setting == "\"q";
}

void TerminalInputGuard::escapeDispatch(const unsigned char* final)
{
    if (m_intermeds == 0 && *final == 'c') {
        // RIS resets the margins and modes (and leaves REP's glyph as it was).
        m_originMode = false;
        m_top = m_left = 0;
        m_bottom = m_right = -1;
    } else if (m_intermeds == 0 && *final == '8') {
        forwardTo(final + 1);
        if (m_onCursorRestored)
            m_onCursorRestored(m_cursorRestoredContext);
        // The restored position may lie outside the margins that origin mode keeps it in, and the
        // next CSI brings it back, an SGR too: libvterm must see that one.
        m_cursorUnbound = true;
    } else if (m_intermeds == 1 && m_firstIntermed == '#' && *final == '8') {
        // DECALN fills the screen through putglyph without making 'E' the glyph REP repeats.
        forwardTo(final);
        const int width = m_glyphWidth;
        forwardTo(final + 1);
        m_glyphWidth = width;
    }
}

void TerminalInputGuard::csiDispatch(const unsigned char* final)
{
    // Which modes a sequence that came apart sets is not kept here: origin mode may be on.
    if (m_leader && m_intermeds == 0 && *final == 'h')
        m_originMode = true;
    if (m_leader || m_intermeds != 0)
        return;
    const int count = m_separators + 1;
    switch (*final) {
    case 'b':
        // REP with no glyph of any width to repeat would loop forever.
        forwardTo(final);
        if (m_glyphWidth <= 0)
            cancel(final);
        break;
    case 'r':
        setTopBottom(m_args[0], count < 2 ? Missing : m_args[1]);
        break;
    case 's':
        setLeftRight(m_args[0], count < 2 ? Missing : m_args[1]);
        break;
    case 'J':
        // ED 3 (erase the saved lines, as `clear` sends) is not libvterm 0.1.4's to know.
        if (m_args[0] == 3 && m_onScrollbackErased) {
            forwardTo(final + 1);
            m_onScrollbackErased(m_scrollbackErasedContext);
        }
        break;
    default:
        break;
    }
}

// DECSTBM and DECSLRM as libvterm 0.1.4 applies them.
void TerminalInputGuard::setTopBottom(std::uint32_t top, std::uint32_t bottom)
{
    m_top = std::clamp((top == Missing ? 1 : static_cast<int>(top)) - 1, 0, m_rows);
    m_bottom = std::max(bottom == Missing ? -1 : static_cast<int>(bottom), -1);
    if (m_top == 0 && m_bottom == m_rows)
        m_bottom = -1;
    else
        m_bottom = std::min(m_bottom, m_rows);
    if ((m_bottom > -1 ? m_bottom : m_rows) <= m_top) {
        m_top = 0;
        m_bottom = -1;
    }
}

void TerminalInputGuard::setLeftRight(std::uint32_t left, std::uint32_t right)
{
    m_left = std::clamp((left == Missing ? 1 : static_cast<int>(left)) - 1, 0, m_columns);
    m_right = std::max(right == Missing ? -1 : static_cast<int>(right), -1);
    if (m_left == 0 && m_right == m_columns)
        m_right = -1;
    else
        m_right = std::min(m_right, m_columns);
    if (m_right > -1 && m_right <= m_left) {
        m_left = 0;
        m_right = -1;
    }
}

bool TerminalInputGuard::marginsEmpty() const
{
    return m_top >= (m_bottom > -1 ? m_bottom : m_rows) || m_left >= (m_right > -1 ? m_right : m_columns);
}

void TerminalInputGuard::resized(int rows, int columns)
{
    // libvterm bounds the bottom and right margins to the new size, not the top and left.
    m_rows = rows;
    m_columns = columns;
    if (m_bottom > -1)
        m_bottom = std::min(m_bottom, rows);
    if (m_right > -1)
        m_right = std::min(m_right, columns);
    if (!marginsEmpty())
        return;
    // Reset as a terminal does on a resize. A sequence libvterm is inside of is cancelled
    // first, or the reset would be read as part of it.
    if (m_parser != State::Normal && !m_swallow) {
        vterm_input_write(m_vt, CanByte, 1);
        m_swallow = true;
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    char reset[48];
    const int n =
        std::snprintf(reset, sizeof reset, "\x1b[r\x1b[s\x1b[%d;%dH", cursor.row + 1, cursor.col + 1);
    vterm_input_write(m_vt, reset, static_cast<std::size_t>(n));
    m_top = m_left = 0;
    m_bottom = m_right = -1;
}

} // namespace velkor

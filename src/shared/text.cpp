// The tokenizer, bounded formatting and case-insensitive comparison.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "shared/shared.h"

// Splits text into tokens, formats into fixed buffers and compares strings without regard to ASCII
// case. COM_Parse hands each token back in the shared com_token and moves the caller's cursor past
// it, so a token has to be used or copied before the next call. va and Com_sprintf also keep
// static buffers.
char com_token[max_token_chars + 1];

namespace {

// Zero counts as white too, so the loops test for the end of the text first.
bool is_white(unsigned char c) { return c <= ' '; }

unsigned char lower_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

const char* COM_Parse(const char** cursor) {
    com_token[0] = 0;
    if (!cursor || !*cursor) return com_token;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    for (;;) {
        while (*p && is_white(*p)) p++;
        // Only a null cursor marks the end; an empty token alone may be a quoted "" or an overlong
        // word.
        if (!*p) {
            *cursor = nullptr;
            return com_token;
        }
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') p++;
            continue;
        }
        break;
    }

    int length = 0;
    if (*p == '"') {
        p++;
        while (*p && *p != '"') {
            if (length < max_token_chars) com_token[length++] = char(*p);
            p++;
        }
        com_token[length] = 0;
        if (*p == '"') p++;
        *cursor = reinterpret_cast<const char*>(p);
        return com_token;
    }

    // taken counts the whole word even once storing stops; a word of exactly max_token_chars is
    // dropped too.
    int taken = 0;
    while (*p && !is_white(*p)) {
        if (taken < max_token_chars) com_token[length++] = char(*p);
        taken++;
        p++;
    }
    // A word too long for the buffer is dropped rather than cut.
    com_token[taken >= max_token_chars ? 0 : length] = 0;
    *cursor = reinterpret_cast<const char*>(p);
    return com_token;
}

const char* va(const char* fmt, ...) {
    static char buffer[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

void Com_sprintf(char* dest, int size, const char* fmt, ...) {
    static char scratch[65536];
    va_list args;
    va_start(args, fmt);
    // Formatting into scratch first lets dest be one of the arguments and yields the full length
    // for the overflow message.
    int length = vsnprintf(scratch, sizeof scratch, fmt, args);
    va_end(args);
    if (length < 0) {
        length = 0;
        scratch[0] = 0;
    }
    if (length >= size) Com_Printf("Com_sprintf: overflow of %i in %i\n", length, size);
    if (!dest || size <= 0) return;
    Q_strncpyz(dest, scratch, size);
}

void Q_strncpyz(char* dest, const char* src, int size) {
    if (!dest || size <= 0) return;
    size_t limit = size_t(size) - 1;
    // strnlen looks at no more than size - 1 bytes: with size 5, "abcdefg" becomes "abcd" plus the
    // terminator.
    size_t length = src ? strnlen(src, limit) : 0;
    if (length) memcpy(dest, src, length);
    dest[length] = 0;
}

int Q_stricmp(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; p++, q++) {
        unsigned char c1 = lower_ascii(*p), c2 = lower_ascii(*q);
        if (c1 != c2) return c1 < c2 ? -1 : 1;
        if (!c1) return 0;
    }
}

int Q_strncasecmp(const char* a, const char* b, int n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (int i = 0; i < n; i++, p++, q++) {
        // Any difference gives -1, so the result tells equality, not order.
        if (lower_ascii(*p) != lower_ascii(*q)) return -1;
        if (!*p) return 0;
    }
    return 0;
}

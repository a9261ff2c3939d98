// The layout builder: one bounded text shared by every layout the module
// sends, so no addition can run past the buffer whatever its source.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "player/player.h"

void Layout_Clear(LayoutText* layout) {
    layout->text[0] = '\0';
    layout->length = 0;
}

static bool layout_take(LayoutText* layout, int limit, const char* piece, int piece_length) {
    if (limit > layout_max_length) limit = layout_max_length;
    if (piece_length < 0 || layout->length + piece_length > limit) return false;
    std::memcpy(layout->text + layout->length, piece, size_t(piece_length));
    layout->length += piece_length;
    layout->text[layout->length] = '\0';
    return true;
}

bool Layout_Append(LayoutText* layout, int limit, const char* fmt, ...) {
    char piece[layout_capacity];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(piece, sizeof piece, fmt, args);
    va_end(args);
    // A piece cut by the local buffer is longer than any layout: refuse it.
    if (n < 0 || n >= int(sizeof piece)) return false;
    return layout_take(layout, limit, piece, n);
}

bool Layout_AppendText(LayoutText* layout, int limit, const char* statement, const char* text) {
    char piece[layout_capacity];
    int n = 0;
    auto put = [&](char c) {
        if (n < int(sizeof piece) - 1) piece[n] = c;
        n++;
    };
    for (const char* s = statement; *s; s++) put(*s);
    put(' ');
    put('"');
    for (const char* s = text ? text : ""; *s; s++)
        if (*s != '"') put(*s);
    put('"');
    put(' ');
    if (n >= int(sizeof piece)) return false;
    piece[n] = '\0';
    return layout_take(layout, limit, piece, n);
}

void Layout_Resync(LayoutText* layout) {
    layout->text[layout_capacity - 1] = '\0';
    layout->length = int(std::strlen(layout->text));
}

void Layout_Write(const LayoutText* layout) {
    gi.write_byte(msg_layout);
    gi.write_string(layout->text);
}

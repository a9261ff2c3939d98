// Checks for values that come from outside the module: map text, files,
// settings and players.
#include <climits>
#include <cmath>
#include <cstring>

#include "shared/shared.h"

int clamped_int(double value, int lo, int hi, int fallback) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return fallback;
    if (value <= double(lo)) return lo;
    if (value >= double(hi)) return hi;
    // Only values strictly between the bounds get here; the cast drops the fraction, so 3.9 gives
    // 3.
    return int(value);
}

bool is_plain_resource_name(const char* name) {
    if (!name || !name[0] || std::strlen(name) >= max_resource_name) return false;
    if (name[0] == '/' || std::strstr(name, "..")) return false;
    for (const char* c = name; *c; ++c) {
        // Unsigned, so bytes from 128 up pass instead of comparing as negative and below the
        // space.
        unsigned char ch = static_cast<unsigned char>(*c);
        if (ch == '\\' || ch == ':' || ch < ' ' || ch == 127) return false;
    }
    return true;
}

const char* printable(const char* text) {
    static char ring[8][256];
    static int next;
    char* out = ring[next];
    // The mask wraps 7 to 0, so a ninth call overwrites the first result.
    next = (next + 1) & 7;
    if (!text) text = "";
    size_t n = 0;
    for (; text[n] && n < sizeof ring[0] - 1; ++n) {
        unsigned char ch = static_cast<unsigned char>(text[n]);
        out[n] = (ch < ' ' || ch == 127) ? '?' : char(ch);
    }
    out[n] = 0;
    return out;
}

// Info strings: \key\value pairs, keys compared with exact case. The text
// comes from clients, so every walk stops at the terminator and no key or
// value is ever copied into a buffer it could overrun.
#include <cstring>

#include "core/core.h"
#include "shared/shared.h"

namespace {

// One pair of an info string: where it begins (its leading backslash, or the
// start of the text), its key and value spans, and what follows the value
// (a backslash or the terminator).
struct InfoPair {
    const char* start;
    const char* key;
    size_t key_length;
    const char* value;
    size_t value_length;
    const char* after;
};

// Reads the pair at cursor; false when the text ends before a key's
// closing backslash.
bool read_pair(const char* cursor, InfoPair& pair) {
    pair.start = cursor;
    if (*cursor == '\\') cursor++;
    pair.key = cursor;
    while (*cursor && *cursor != '\\') cursor++;
    if (!*cursor) return false;
    pair.key_length = size_t(cursor - pair.key);
    cursor++;
    pair.value = cursor;
    while (*cursor && *cursor != '\\') cursor++;
    pair.value_length = size_t(cursor - pair.value);
    pair.after = cursor;
    return true;
}

bool key_matches(const InfoPair& pair, const char* key) {
    return strlen(key) == pair.key_length && memcmp(pair.key, key, pair.key_length) == 0;
}

// Finds the first pair with this key.
bool find_pair(const char* info, const char* key, InfoPair& pair) {
    const char* cursor = info;
    while (read_pair(cursor, pair)) {
        if (key_matches(pair, key)) return true;
        if (!*pair.after) return false;
        cursor = pair.after;
    }
    return false;
}

// A byte stored in an info string is reduced to 7 bits, so a byte with the
// high bit set counts as the character it turns into.
bool contains_stored(const char* text, char wanted) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
        if ((*p & 0x7f) == static_cast<unsigned char>(wanted)) return true;
    return false;
}

}  // namespace

const char* Info_ValueForKey(const char* info, const char* key) {
    static char results[2][MAX_INFO_STRING];
    static int which = 0;
    which ^= 1;
    char* result = results[which];
    result[0] = 0;
    if (!info || !key) return result;

    InfoPair pair;
    if (find_pair(info, key, pair)) {
        size_t length = pair.value_length < MAX_INFO_STRING - 1 ? pair.value_length : MAX_INFO_STRING - 1;
        memcpy(result, pair.value, length);
        result[length] = 0;
    }
    return result;
}

void Info_RemoveKey(char* info, const char* key) {
    if (!info || !key || strchr(key, '\\')) return;
    InfoPair pair;
    if (!find_pair(info, key, pair)) return;
    char* start = info + (pair.start - info);
    memmove(start, pair.after, strlen(pair.after) + 1);
}

bool Info_Validate(const char* info) {
    if (!info) return true;
    return !strchr(info, '"') && !strchr(info, ';');
}

void Info_SetValueForKey(char* info, const char* key, const char* value) {
    if (!info || !key) return;
    if (!value) value = "";

    if (contains_stored(key, '\\') || contains_stored(value, '\\')) {
        Com_Printf("Can't use keys or values with a \\\n");
        return;
    }
    if (contains_stored(key, ';') || contains_stored(value, ';')) {
        Com_Printf("Can't use keys or values with a semicolon\n");
        return;
    }
    if (contains_stored(key, '"') || contains_stored(value, '"')) {
        Com_Printf("Can't use keys or values with a \"\n");
        return;
    }
    if (strlen(key) >= MAX_INFO_KEY || strlen(value) >= MAX_INFO_KEY) {
        Com_Printf("Keys and values must be < 64 characters.\n");
        return;
    }
    // A text that already fills its buffer has nothing left to grow into.
    if (strnlen(info, MAX_INFO_STRING) >= MAX_INFO_STRING) {
        Com_Printf("Info string length exceeded\n");
        return;
    }

    Info_RemoveKey(info, key);
    if (!*value) return;

    char pair[MAX_INFO_STRING];
    Com_sprintf(pair, sizeof pair, "\\%s\\%s", key, value);
    size_t length = strlen(info);
    if (strlen(pair) + length > MAX_INFO_STRING - 1) {
        Com_Printf("Info string length exceeded\n");
        return;
    }

    char* out = info + length;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pair); *p; p++) {
        unsigned char c = *p & 0x7f;
        if (c >= 32 && c < 127) *out++ = char(c);
    }
    *out = 0;
}

// Shared utilities: vector math, random numbers, text parsing, bounded
// formatting and the key/value info strings the host uses for userinfo.
#pragma once

#include "core/engine.h"

// ==== vector math ====

// The shared zero vector (an empty box, a zero velocity).
inline constexpr vec3 vec3_origin{};

inline void VectorCopy(const vec3& in, vec3& out) { out = in; }
inline void VectorClear(vec3& v) { v = vec3{}; }
inline void VectorAdd(const vec3& a, const vec3& b, vec3& out) { out = a + b; }
inline void VectorSubtract(const vec3& a, const vec3& b, vec3& out) { out = a - b; }
inline void VectorNegate(const vec3& in, vec3& out) { out = -in; }
inline void VectorSet(vec3& v, float x, float y, float z) { v = vec3{x, y, z}; }

// out = a + scale * b; out may be a or b.
void VectorMA(const vec3& a, float scale, const vec3& b, vec3& out);
void VectorScale(const vec3& in, float scale, vec3& out);
float VectorLength(const vec3& v);
// Returns the length and scales v to unit length; a zero vector stays zero.
float VectorNormalize(vec3& v);
// 1 when all three components are exactly equal, else 0.
int VectorCompare(const vec3& a, const vec3& b);
// out may be a or b.
void CrossProduct(const vec3& a, const vec3& b, vec3& out);
float _DotProduct(const vec3& a, const vec3& b);
void _VectorSubtract(const vec3& a, const vec3& b, vec3& out);
// Widens the box mins..maxs to hold point.
void AddPointToBounds(const vec3& point, vec3& mins, vec3& maxs);
// Wraps degrees into [0, 360) in 65536 steps.
float anglemod(float angle);
// Direction vectors of pitch, yaw, roll in degrees; any output may be null.
void AngleVectors(const vec3& angles, vec3* forward, vec3* right, vec3* up);
// A unit vector perpendicular to the unit vector src.
void PerpendicularVector(vec3& out, const vec3& src);
// Projects point onto the plane through the origin with the given normal.
void ProjectPointOnPlane(vec3& out, const vec3& point, const vec3& normal);
// out = a x b for 3x3 matrices; out must not be a or b.
void R_ConcatRotations(const float a[3][3], const float b[3][3], float out[3][3]);
// Rotates point about the unit axis by degrees; out may be point.
void RotatePointAroundVector(vec3& out, const vec3& axis, const vec3& point, float degrees);

// ==== random numbers (the standard generator, never seeded here) ====

// rand() & 0x7fff: 0..32767.
int random_raw();
// [0, 1], both ends possible: callers turning it into an index must clamp.
float random_unit();
// [-1, 1].
float random_signed();

// ==== wall clock ====

// The local time of day and date. A host that replays a match hands the
// module the clock of the run it replays: its "localclock" text, when it
// holds seconds since 1970 counted in local time, is that clock. Otherwise
// the system clock. False when neither gives a time.
struct tm;
bool local_time(const char* host_clock, struct tm& out);

// ==== text ====

constexpr int max_token_chars = 128;
// The last token read by COM_Parse.
extern char com_token[max_token_chars + 1];

// Reads the next white-space separated word or quoted text and advances the
// cursor; at the end of the text returns "" and sets the cursor to null.
// "//" starts a comment that runs to the end of the line.
const char* COM_Parse(const char** cursor);

// Formats into a shared 1024-byte buffer overwritten by every call.
const char* va(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into dest, cut to size - 1 characters and always terminated; an
// overflow is reported on the console.
void Com_sprintf(char* dest, int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Copies at most size - 1 characters and always terminates dest.
void Q_strncpyz(char* dest, const char* src, int size);
// 0 when equal ignoring ASCII case, else -1 or 1.
int Q_stricmp(const char* a, const char* b);
// 0 when the first n characters are equal ignoring ASCII case, else -1.
int Q_strncasecmp(const char* a, const char* b, int n);

// ==== values from outside (map text, files, settings, players) ====

// A float as an integer: NaN gives fallback, anything else is first clamped
// into [lo, hi], so no conversion can overflow.
int clamped_int(double value, int lo, int hi, int fallback = 0);
inline int clamped_int(double value) { return clamped_int(value, -2147483647 - 1, 2147483647); }

// Longest resource name (model, sound, image) the host and clients take,
// terminator included.
constexpr size_t max_resource_name = 64;
// A resource name the host and clients may load: not empty, shorter than
// max_resource_name, relative (no leading "/"), no "..", no "\", ":" or
// control characters.
bool is_plain_resource_name(const char* name);

// A copy of text for a console note, with control characters (a line break
// in a map value) replaced by '?' and cut to 255 characters. Eight results
// may be held at once.
const char* printable(const char* text);

// ==== info strings: \key\value\key\value ====

constexpr int MAX_INFO_STRING = 512;
constexpr int MAX_INFO_KEY = 64;

// The value of key (exact case), or "". Two results may be held at once; a
// third call overwrites the first.
const char* Info_ValueForKey(const char* info, const char* key);
// Removes the first pair with this key.
void Info_RemoveKey(char* info, const char* key);
// False when the text holds a double quote or a semicolon.
bool Info_Validate(const char* info);
// Sets key to value in info, a MAX_INFO_STRING buffer; an empty value
// removes the key. Refusals are reported on the console.
void Info_SetValueForKey(char* info, const char* key, const char* value);

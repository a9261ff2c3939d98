// Input files: the writer, the reader, and the build hash they carry.
#include "inputs.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace host {

namespace {

// Reads and writes the line based text file from which a run can be played again, and computes the
// SHA-256 digests it carries. InputWriter writes this marker and the header, then one escaped line
// per console command, then the output digest and the end record. read_input_file takes the same
// records back, checking each value and the order of frames, and stops at the first fault. The
// marker must match the first line exactly, so changing it makes existing files unreadable.
constexpr const char* magic = "ravok-inputs 1";

// Console lines are kept as given; only bytes that would break the line
// format (control characters) and the escape character itself are written
// as %HH.
std::string escape(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned, so those of 0x80 and above are not mistaken for control
    // characters and pass through unchanged. "50%" followed by a newline becomes "50%25%0A".
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '%') {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Lower case is accepted although escape() writes upper case, so escapes typed by hand also
    // work.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A missing digit counts as a bad one, so text ending in "%4" fails instead of reading
        // past its end. On failure out holds the part decoded so far.
        int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// A whole-token decimal number of at least `low`.
bool parse_number(const std::string& text, long long low, long long& out) {
    // strtoll would accept a sign or leading space, so these are refused before it is called.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(text.c_str(), &end, 10);
    // A nonzero *end means something follows the digits, as in "12x"; out is left untouched on
    // failure.
    if (errno || !end || *end || v < low) return false;
    out = v;
    return true;
}

// Accepts lower case only, the form Sha256::hex() produces, so digests can be compared as plain
// strings.
bool is_sha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

// ---- SHA-256 (FIPS 180-4) ----

namespace {

// n must be from 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

}  // namespace

// Mixes the full 64 byte block into h. The block is read as big-endian words whatever the
// machine's order, and w is then extended from 16 to 64 words, each built from earlier ones.
void Sha256::compress() {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + round_constants[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: working from hh back to a, each variable takes its neighbour's old
        // value before that neighbour is overwritten. t1 and t2 were computed from the old values
        // above.
        hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    // The result is added to the previous state, not stored over it, which chains each block to
    // those before it.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
}

void Sha256::add(std::string_view data) {
    bits += uint64_t(data.size()) * 8;
    for (char c : data) {
        block[used++] = (unsigned char)c;
        // A full block is consumed at once, so used is always 0 to 63 between calls and hex() has
        // room for its first padding byte.
        if (used == 64) compress(), used = 0;
    }
}

std::string Sha256::hex() const {
    Sha256 end = *this;  // the padding goes on a copy: more may be added
    // Taken before padding, because add() counts the padding bytes too and the digest needs the
    // length of the real data.
    const uint64_t total = bits;
    // For 3 bytes of data this brings used to 4, zeros fill up to 56, and the 8 length bytes
    // complete the block. With 60 bytes, used becomes 61 and the zeros run through the end of that
    // block up to 56 in the next. The explicit lengths are needed for the zero byte, which would
    // otherwise end the string.
    end.add(std::string_view("\x80", 1));
    while (end.used != 56) end.add(std::string_view("\0", 1));
    char length[8];
    for (int i = 0; i < 8; ++i) length[i] = char(total >> (8 * (7 - i)));
    end.add(std::string_view(length, 8));
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t word : end.h)
        for (int i = 28; i >= 0; i -= 4) out += digits[(word >> i) & 15];
    return out;
}

std::string file_sha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    Sha256 sha;
    // The last piece is usually shorter than the buffer: read() then reports failure, but gcount()
    // is still above 0 and those bytes are hashed too. An empty file gives the digest of no bytes,
    // not "".
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) sha.add(std::string_view(buffer, size_t(in.gcount())));
    if (in.bad()) return "";
    return sha.hex();
}

bool read_input_file(const std::string& path, InputFile& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open input file \"" + path + "\": " + strerror(errno);
        return false;
    }
    // Clears anything left from an earlier read. When a later line is refused, out keeps the
    // records read before it, so it should be used only after success.
    out = InputFile{};
    std::string line;
    int number = 0;
    bool have_module = false, have_magic = false;
    // Returns false so that a caller can report and leave in one statement.
    auto fail = [&](const std::string& why) {
        error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!have_magic) {
            if (line != magic) return fail("not an input file (it must begin with \"" + std::string(magic) + "\")");
            have_magic = true;
            continue;
        }
        // Checked before blank lines and comments are skipped, so not even those may follow the
        // end record.
        if (out.end_frame >= 0) return fail("records after the end");
        if (line.empty() || line[0] == '#') continue;
        // Only the first space separates key from value: "@120 say hi there" gives frame 120 and
        // the text "say hi there". Without a space the whole line is the key.
        size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        long long n = 0;
        if (key[0] == '@') {
            if (!parse_number(key.substr(1), 0, n)) return fail("bad frame \"" + key + "\"");
            InputLine entry;
            entry.frame = long(n);
            entry.file_line = number;
            if (!unescape(value, entry.text)) return fail("bad %-escape in the console line");
            // Several lines may share a frame, but the numbers may not go down.
            if (!out.lines.empty() && entry.frame < out.lines.back().frame)
                return fail("frame " + std::to_string(entry.frame) + " comes before the frame of the line above");
            out.lines.push_back(std::move(entry));
        } else if (key == "module") {
            if (value.rfind("sha256 ", 0) != 0 || !is_sha256(value.substr(7)))
                return fail("the module must be named as \"module sha256 HEX\"");
            out.module_sha256 = value.substr(7);
            have_module = true;
        } else if (key == "game") {
            if (value.empty() || !unescape(value, out.game)) return fail("bad game \"" + value + "\"");
        } else if (key == "seed") {
            // The limit is the largest 32-bit value, so the conversion to unsigned loses nothing.
            if (!parse_number(value, 0, n) || n > 0xffffffffll) return fail("bad seed \"" + value + "\"");
            out.seed = unsigned(n);
        } else if (key == "frames") {
            // Held to 31 bits so the number fits a long even where long has 32 bits.
            if (!parse_number(value, 0, n) || n > 0x7fffffffll) return fail("bad frame limit \"" + value + "\"");
            out.max_frames = long(n);
        } else if (key == "realtime") {
            if (value != "0" && value != "1") return fail("realtime must be 0 or 1");
            out.realtime = value == "1";
        } else if (key == "clock") {
            if (!parse_number(value, 0, n)) return fail("bad clock \"" + value + "\"");
            out.local_clock = n;
        } else if (key == "output") {
            if (value.rfind("sha256 ", 0) != 0 || !is_sha256(value.substr(7)))
                return fail("the output must be named as \"output sha256 HEX\"");
            out.output_sha256 = value.substr(7);
        } else if (key == "end") {
            if (!parse_number(value, 0, n) || n > 0x7fffffffll) return fail("bad end frame \"" + value + "\"");
            // The end may equal the last line's frame but not precede it.
            if (!out.lines.empty() && n < out.lines.back().frame) return fail("the end comes before the last line");
            out.end_frame = long(n);
        } else {
            return fail("unknown record \"" + key + "\"");
        }
    }
    if (!have_magic) {
        number = 0;
        return fail("empty file, not an input file");
    }
    if (!have_module) {
        number = 0;
        return fail("no module record: the file does not name the build it was made with");
    }
    return true;
}

InputWriter::~InputWriter() {
    // Reached with an open file when end() was not called; the file is closed without an end
    // record and can still be read.
    if (file_) fclose(file_);
}

bool InputWriter::open(const std::string& path, const InputFile& header, std::string& error) {
    // Mode "w" empties a file that already exists under this path.
    file_ = fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot create input file \"" + path + "\": " + strerror(errno);
        return false;
    }
    fprintf(file_, "%s\nmodule sha256 %s\ngame %s\nseed %u\nframes %ld\nrealtime %d\nclock %lld\n", magic,
            header.module_sha256.c_str(), escape(header.game).c_str(), header.seed, header.max_frames,
            header.realtime ? 1 : 0, header.local_clock);
    fflush(file_);
    return true;
}

void InputWriter::line(long frame, const std::string& text) {
    // Does nothing before open() or after end(). The caller must pass frames in rising or equal
    // order, or the reader will refuse the file.
    if (!file_) return;
    fprintf(file_, "@%ld %s\n", frame, escape(text).c_str());
    fflush(file_);
}

void InputWriter::end(long frame, const std::string& output_sha256) {
    if (!file_) return;
    // The digest goes first because the reader accepts nothing after the end record. It must be 64
    // lower case hex digits, or the file will not read back.
    fprintf(file_, "output sha256 %s\nend %ld\n", output_sha256.c_str(), frame);
    fclose(file_);
    // Keeps the destructor from closing the file a second time.
    file_ = nullptr;
}

}  // namespace host

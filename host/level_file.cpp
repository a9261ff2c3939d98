// The level file: entity blocks in the module's own `{ "key" "value" }`
// syntax, with geometry carried by keys that begin with "_" (the module
// skips them). Boxes on worldspawn make model 0, boxes on any other entity
// make that entity's inline model "*n", and the entity gets a "model" "*n"
// pair in the text handed to the module.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/protocol.h"
#include "world.h"

namespace host {

namespace {

// Must equal the number of rows below. A larger count would leave rows with a null word, which
// parse_contents_word() would then compare with a string.
constexpr int contents_words_count = 8;
struct ContentsWord {
    const char* word;
    int contents;
};
// Words are matched exactly, in lower case.
constexpr ContentsWord contents_words[contents_words_count] = {
    {"solid", contents_solid},         {"water", contents_water},
    {"slime", contents_slime},         {"lava", contents_lava},
    {"ladder", contents_ladder},       {"playerclip", contents_player_clip},
    {"window", contents_window},       {"walkerclip", contents_walker_clip},
};

// The line of the key is kept so that later errors in the value can still point into the file.
struct Pair {
    std::string key, value;
    int key_line = 0;
};

struct EntityBlock {
    std::vector<Pair> pairs;
    int open_line = 0;
};

// Filled in by whichever step fails first; parse_level() turns it into "FILE:LINE: reason".
struct Failure {
    int line;
    std::string reason;
};

// Cuts the text into braces, quoted strings and bare words, and keeps the line number. It refers
// to the caller's text, which must stay alive while it is used.
class Tokenizer {
public:
    explicit Tokenizer(const std::string& text) : text_(text) {}

    enum Kind { end, open_brace, close_brace, quoted, bare };
    struct Token {
        Kind kind = end;
        std::string text;
        int line = 0;
    };

    // Returns false with a failure for an unterminated quote.
    bool next(Token& tok, Failure& fail) {
        skip_space_and_comments();
        // Taken after the skip, so it is the line the token starts on and not the one the previous
        // token ended on.
        tok.line = line_;
        tok.text.clear();
        if (pos_ >= text_.size()) {
            tok.kind = end;
            return true;
        }
        char c = text_[pos_];
        if (c == '{' || c == '}') {
            tok.kind = c == '{' ? open_brace : close_brace;
            // The brace is kept as text so that messages can quote it, as in: expected a quoted
            // key, found "{".
            tok.text = c;
            ++pos_;
            return true;
        }
        if (c == '"') {
            ++pos_;
            // A quote must close on its own line, so a forgotten one is reported where it opens
            // instead of swallowing the rest of the file. There are no escapes: a backslash is an
            // ordinary character and a value can never contain a quote.
            size_t close = pos_;
            while (close < text_.size() && text_[close] != '"' && text_[close] != '\n') ++close;
            if (close >= text_.size() || text_[close] != '"') {
                fail = {line_, "unterminated quote"};
                return false;
            }
            tok.kind = quoted;
            tok.text = text_.substr(pos_, close - pos_);
            pos_ = close + 1;
            return true;
        }
        // Bare words are not valid anywhere in a level; they are collected whole so the message
        // can name them. "//" inside a word does not start a comment, only at the start of a
        // token.
        size_t stop = pos_;
        while (stop < text_.size() && !std::isspace(static_cast<unsigned char>(text_[stop])) &&
               text_[stop] != '"' && text_[stop] != '{' && text_[stop] != '}')
            ++stop;
        tok.kind = bare;
        tok.text = text_.substr(pos_, stop - pos_);
        pos_ = stop;
        return true;
    }

private:
    // A comment stops in front of its newline, which the next turn of the loop then counts. This
    // is the one place where lines are counted, as no token spans two lines.
    void skip_space_and_comments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    const std::string& text_;
    size_t pos_ = 0;
    int line_ = 1;
};

// Accepts a run of "{", quoted key and value pairs, "}", and stops at the first thing that does
// not fit. On failure the blocks read so far stay in the list, so the caller must not use them.
bool read_blocks(const std::string& text, std::vector<EntityBlock>& blocks, Failure& fail) {
    Tokenizer tz(text);
    Tokenizer::Token tok;
    for (;;) {
        if (!tz.next(tok, fail)) return false;
        if (tok.kind == Tokenizer::end) break;
        if (tok.kind != Tokenizer::open_brace) {
            fail = {tok.line, "expected \"{\" to open an entity, found \"" + tok.text + "\""};
            return false;
        }
        EntityBlock block;
        block.open_line = tok.line;
        for (;;) {
            if (!tz.next(tok, fail)) return false;
            if (tok.kind == Tokenizer::close_brace) break;
            if (tok.kind == Tokenizer::end) {
                fail = {tok.line, "missing \"}\" for the entity opened on line " + std::to_string(block.open_line)};
                return false;
            }
            // This also catches a lost "}": the "{" of the next entity turns up where a key is
            // expected.
            if (tok.kind != Tokenizer::quoted) {
                fail = {tok.line, "expected a quoted key, found \"" + tok.text + "\""};
                return false;
            }
            Pair pair;
            // Copied before the next call, which overwrites the token.
            pair.key = tok.text;
            pair.key_line = tok.line;
            if (!tz.next(tok, fail)) return false;
            if (tok.kind != Tokenizer::quoted) {
                // Names the key's line, because the token found in place of the value may stand
                // further down.
                fail = {pair.key_line, "key \"" + pair.key + "\" without a value"};
                return false;
            }
            pair.value = tok.text;
            block.pairs.push_back(std::move(pair));
        }
        blocks.push_back(std::move(block));
    }
    if (blocks.empty()) {
        // Asking again at the end of the text gives the end token once more, so the line reported
        // is the last one of the file.
        fail = {tz.next(tok, fail) ? tok.line : 1, "empty file: no entities"};
        return false;
    }
    return true;
}

std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// The whole word has to be a finite number: "64x", "inf" and out-of-range values are refused, and
// the output is then left alone.
bool parse_number(const std::string& word, float& out) {
    // strtof() sets errno on a range error but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    char* stop = nullptr;
    float v = std::strtof(word.c_str(), &stop);
    if (stop == word.c_str() || *stop != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Reads the six corner numbers; orders the corners and checks every extent.
bool parse_corners(const std::vector<std::string>& words, const Pair& pair, vec3& mins, vec3& maxs, Failure& fail) {
    // The callers have made sure that at least six words exist.
    float v[6];
    for (int i = 0; i < 6; ++i) {
        if (!parse_number(words[i], v[i])) {
            fail = {pair.key_line, "bad number \"" + words[i] + "\" in \"" + pair.key + "\""};
            return false;
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        // Any two opposite corners will do: "64 0 0 0 32 16" gives mins 0 0 0 and maxs 64 32 16.
        // Equal values on an axis are refused, so each brush has volume.
        mins[axis] = std::fmin(v[axis], v[axis + 3]);
        maxs[axis] = std::fmax(v[axis], v[axis + 3]);
        if (!(maxs[axis] > mins[axis])) {
            fail = {pair.key_line, "zero-sized \"" + pair.key + "\": extent " + "xyz"[axis] + " is not > 0"};
            return false;
        }
    }
    return true;
}

bool parse_contents_word(const std::string& word, int& contents) {
    for (const ContentsWord& cw : contents_words) {
        if (word == cw.word) {
            contents = cw.contents;
            return true;
        }
    }
    return false;
}

// Trailing words of a geometry key: at most one contents word and, where
// allowed, the word "sky", in any order.
bool parse_modifiers(const std::vector<std::string>& words, size_t first, const Pair& pair, bool sky_allowed,
                     int& contents, int& surface_flags, Failure& fail) {
    // With no words given the brush is solid and has no surface flags.
    contents = contents_solid;
    surface_flags = 0;
    bool have_contents = false;
    for (size_t i = first; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A second "sky" fails this test because the flag is already set, is no contents word
        // either, and so ends in the "repeated" message below.
        if (sky_allowed && w == "sky" && surface_flags == 0) {
            surface_flags = surface_sky;
            continue;
        }
        int c = 0;
        // "water sky" and "sky water" both pass; "water lava" is refused, as a brush takes a
        // single contents word.
        if (!have_contents && parse_contents_word(w, c)) {
            contents = c;
            have_contents = true;
            continue;
        }
        if (w == "sky")
            fail = {pair.key_line, "repeated word \"sky\" in \"" + pair.key + "\""};
        else if (parse_contents_word(w, c))
            fail = {pair.key_line, "second contents word \"" + w + "\" in \"" + pair.key + "\""};
        else
            fail = {pair.key_line, "unknown contents word \"" + w + "\" in \"" + pair.key + "\""};
        return false;
    }
    return true;
}

bool parse_box(const Pair& pair, Brush& out, Failure& fail) {
    std::vector<std::string> words = split_words(pair.value);
    // Checked first, since parse_corners() reads words 0 to 5 without looking at the count.
    if (words.size() < 6) {
        fail = {pair.key_line, "\"_box\" needs six numbers x1 y1 z1 x2 y2 z2"};
        return false;
    }
    vec3 mins, maxs;
    int contents = 0, flags = 0;
    if (!parse_corners(words, pair, mins, maxs, fail)) return false;
    if (!parse_modifiers(words, 6, pair, true, contents, flags, fail)) return false;
    out = make_box_brush(mins, maxs, contents, flags);
    return true;
}

bool parse_ramp(const Pair& pair, Brush& out, Failure& fail) {
    std::vector<std::string> words = split_words(pair.value);
    // Seven words at least: six numbers and the direction at index 6, which is why the modifiers
    // start at 7.
    if (words.size() < 7) {
        fail = {pair.key_line, "\"_ramp\" needs six numbers and a direction (+x, -x, +y, -y)"};
        return false;
    }
    vec3 mins, maxs;
    if (!parse_corners(words, pair, mins, maxs, fail)) return false;
    const std::string& dir = words[6];
    int axis = -1, sign = 0;
    // "+x" gives axis 0 and sign 1, "-y" axis 1 and sign -1. Anything else leaves axis at -1 and
    // is reported below.
    if (dir.size() == 2 && (dir[0] == '+' || dir[0] == '-') && (dir[1] == 'x' || dir[1] == 'y')) {
        axis = dir[1] == 'x' ? 0 : 1;
        sign = dir[0] == '+' ? 1 : -1;
    }
    if (axis < 0) {
        fail = {pair.key_line, "bad ramp direction \"" + dir + "\" (use +x, -x, +y or -y)"};
        return false;
    }
    int contents = 0, flags = 0;
    if (!parse_modifiers(words, 7, pair, true, contents, flags, fail)) return false;
    out = make_ramp_brush(mins, maxs, axis, sign, contents, flags);
    return true;
}

// Returns the first exact match, or null when the key is absent. The pointer leads into the block
// and is good only while its pairs are unchanged.
const std::string* find_value(const EntityBlock& block, const char* key) {
    for (const Pair& p : block.pairs)
        if (p.key == key) return &p.value;
    return nullptr;
}

// Needs no escaping: keys and values from the file cannot contain a quote or a newline, as the
// tokenizer ends or refuses them there.
void append_quoted(std::string& out, const std::string& key, const std::string& value) {
    out += '"';
    out += key;
    out += "\" \"";
    out += value;
    out += "\"\n";
}

// Moves a brush by -offset (inline models of entities with an "origin" key
// are stored around that origin, so the entity still sits where drawn and
// turns about its origin).
void shift_brush(Brush& b, vec3 offset) {
    // A plane holds the points whose product with the normal equals dist, so moving it by -offset
    // takes off the normal's product with the offset: normal (1 0 0) and dist 164 with offset (100
    // 0 0) give 64.
    for (BrushPlane& p : b.planes) p.dist -= DotProduct(p.normal, offset);
    b.mins -= offset;
    b.maxs -= offset;
}

// Turns the blocks into brush models and the entity text in one pass. A failure can leave the
// output half filled; parse_level() clears it.
bool build_level(const std::vector<EntityBlock>& blocks, Level& out, Failure& fail) {
    out = Level{};
    // With the world in slot 0, models.size() is always the number of the next inline model.
    out.models.emplace_back();  // the world
    for (size_t i = 0; i < blocks.size(); ++i) {
        const EntityBlock& block = blocks[i];
        const std::string* classname = find_value(block, "classname");
        bool is_world = classname && *classname == "worldspawn";
        if (i == 0 && !is_world) {
            fail = {block.open_line, "the first entity must be \"worldspawn\""};
            return false;
        }
        if (i > 0 && is_world) {
            fail = {block.open_line, "a second \"worldspawn\" entity"};
            return false;
        }
        // The geometry is gathered before any text is written, because the checks on the "model"
        // key depend on whether there is any.
        BrushModel model;
        const Pair* model_key = nullptr;
        for (const Pair& pair : block.pairs) {
            if (pair.key == "model") model_key = &pair;
            Brush brush;
            if (pair.key == "_box") {
                if (!parse_box(pair, brush, fail)) return false;
            } else if (pair.key == "_ramp") {
                if (!parse_ramp(pair, brush, fail)) return false;
            } else {
                continue;
            }
            model.brushes.push_back(std::move(brush));
        }
        // Numbers are given out below, so one written by hand could point at another entity's
        // model.
        if (model_key && !model_key->value.empty() && model_key->value[0] == '*') {
            fail = {model_key->key_line, "\"model\" \"" + model_key->value + "\": inline models are numbered by the host"};
            return false;
        }
        // Such an entity gets its own "model" pair below, and a second one would conflict. The
        // world is exempt because no pair is added for it.
        if (model_key && !model.brushes.empty() && !is_world) {
            fail = {model_key->key_line, "an entity with geometry must not have a \"model\" key"};
            return false;
        }

        out.entity_text += "{\n";
        for (const Pair& pair : block.pairs) append_quoted(out.entity_text, pair.key, pair.value);
        if (!model.brushes.empty()) {
            if (is_world) {
                for (Brush& b : model.brushes) out.models[0].brushes.push_back(std::move(b));
            } else {
                // Without an "origin" the brushes stay in the coordinates they were written in.
                if (const std::string* origin = find_value(block, "origin")) {
                    std::vector<std::string> words = split_words(*origin);
                    vec3 o;
                    bool ok = words.size() == 3;
                    // Stops at the first bad number; the origin must be exactly three numbers.
                    for (int a = 0; ok && a < 3; ++a) ok = parse_number(words[a], o[a]);
                    if (!ok) {
                        int line = block.open_line;
                        for (const Pair& p : block.pairs)
                            if (p.key == "origin") line = p.key_line;
                        fail = {line, "bad \"origin\" \"" + *origin + "\" on an entity with geometry"};
                        return false;
                    }
                    for (Brush& b : model.brushes) shift_brush(b, o);
                }
                // Has to follow the shift, so that the bounds are relative to the origin as the
                // brushes are.
                compute_model_bounds(model);
                // The number is taken before the push below, so the first entity with geometry
                // becomes "*1" and matches its index in models.
                append_quoted(out.entity_text, "model", "*" + std::to_string(out.models.size()));
                out.models.push_back(std::move(model));
            }
        }
        out.entity_text += "}\n";
    }
    compute_model_bounds(out.models[0]);
    return true;
}

}  // namespace

bool parse_level(const std::string& text, const std::string& file_name, Level& out, std::string& error) {
    std::vector<EntityBlock> blocks;
    Failure fail{1, ""};
    // Editors may begin a UTF-8 file with a byte order mark.
    const std::string_view bom = "\xEF\xBB\xBF";
    // One branch makes a new string, so the result is a temporary in either case; binding it to
    // the reference keeps it alive to the end of the function, while the tokenizer reads from it.
    const std::string& body = text.compare(0, bom.size(), bom) == 0 ? text.substr(bom.size()) : text;
    // build_level() runs only if every block was read.
    if (!read_blocks(body, blocks, fail) || !build_level(blocks, out, fail)) {
        error = file_name + ":" + std::to_string(fail.line) + ": " + fail.reason;
        // The caller gets an empty level on failure, never a partly built one.
        out = Level{};
        return false;
    }
    return true;
}

// The full path serves as the file name in messages. If the file cannot be opened, the line is
// given as 0 and the output is not touched.
bool load_level_file(const std::string& path, Level& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ":0: cannot open the level file";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return parse_level(buffer.str(), path, out, error);
}

}  // namespace host

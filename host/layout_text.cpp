// Layout strings (status bars, scoreboards, menus) turned into rows a person
// can read: every drawing position starts or joins a row, rows run from the
// top of the screen down and words within a row from left to right.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "server_internal.h"

namespace host {

namespace {

// Splits a layout string into words at spaces, tabs and newlines; a quoted word keeps its spaces
// and loses its quotes. A carriage return is not a separator, so it reaches shown_text() intact.
// The text is held by reference and must outlive the reader.
struct LayoutReader {
    const std::string& text;
    size_t at = 0;
    bool next(std::string& token) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
        if (at >= text.size()) return false;
        token.clear();
        if (text[at] == '"') {
            ++at;
            while (at < text.size() && text[at] != '"') token += text[at++];
            if (at < text.size()) ++at;
        } else {
            while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\n') token += text[at++];
        }
        return true;
    }
    // Uses up one word even when it is not a number, so operands stay in step; a missing or
    // non-numeric word gives 0.
    int number() {
        std::string token;
        return next(token) ? atoi(token.c_str()) : 0;
    }
};

std::string shown_text(std::string text) {
    // A menu marks its current line with a carriage return (a cursor glyph).
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "> ";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::vector<std::string> render_layout(const Server& server, int client, const std::string& layout) {
    const PlayerState* ps = server.player_state(client);
    // Stats read as 0 when the client has no player state or the index lies outside 0 to 31.
    auto stat = [&](int n) { return (ps && n >= 0 && n < 32) ? int(ps->stats[n]) : 0; };
    // Row key: top-anchored and virtual positions first, bottom-anchored last.
    std::map<int, std::vector<std::pair<int, std::string>>> rows;
    int x = 0, y = 0;
    auto put = [&](int px, int py, const std::string& word) {
        if (!word.empty()) rows[py].emplace_back(px, word);
    };
    LayoutReader r{layout};
    std::string token;
    while (r.next(token)) {
        if (token == "xl" || token == "xv") {
            x = r.number();
        } else if (token == "xr") {
            // The offset puts right-anchored words after left-anchored ones when sorted: "xr -50"
            // becomes 9950, beyond an "xv 300".
            x = 10000 + r.number();
        } else if (token == "yt" || token == "yv") {
            y = r.number();
        } else if (token == "yb") {
            // In the same way "yb -24" becomes 99976, so the ordered map lists that row below "yv
            // 160".
            y = 100000 + r.number();
        } else if (token == "picn") {
            std::string name;
            r.next(name);
            put(x, y, "[" + name + "]");
        } else if (token == "pic") {
            int image = stat(r.number());
            // A stat of 0 means no picture, and nothing is drawn.
            if (image) put(x, y, "[" + server.image_name(image) + "]");
        } else if (token == "num") {
            // The width must still be read, or it would be taken for the stat index that follows.
            r.number();  // field width
            put(x, y, std::to_string(stat(r.number())));
        } else if (token == "hnum") {
            put(x, y, "health " + std::to_string(stat(1)));
        } else if (token == "anum") {
            put(x, y, "ammo " + std::to_string(stat(3)));
        } else if (token == "rnum") {
            put(x, y, "armor " + std::to_string(stat(5)));
        } else if (token == "client" || token == "ctf") {
            // Separate declarators are initialized from left to right, so the five operands are
            // read in the order they stand in the layout.
            int cx = r.number(), cy = r.number(), slot = r.number(), score = r.number(), ping = r.number();
            std::string entry = server.client_name(slot + 1) + " score " + std::to_string(score) + " ping " +
                                std::to_string(ping);
            if (token == "client") entry += " time " + std::to_string(r.number()) + " min";
            // The entry brings its own position and leaves the drawing position x, y as it was.
            put(cx, cy, entry);
        } else if (token == "string" || token == "string2" || token == "cstring" || token == "cstring2") {
            std::string text;
            r.next(text);
            put(x, y, shown_text(text));
        } else if (token == "stat_string") {
            int index = stat(r.number());
            put(x, y, server.configstring(index));
        } else if (token == "if") {
            // A zero stat skips words up to the first "endif", or to the end of the text if there
            // is none; blocks are not counted as nested. On a nonzero stat the body is drawn by
            // the main loop.
            if (!stat(r.number()))
                while (r.next(token) && token != "endif") {
                }
        }
        // "endif" and unknown words draw nothing.
    }
    std::vector<std::string> out;
    for (auto& [row_y, words] : rows) {
        // Stable, so words drawn at the same x keep the order of the layout.
        std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string line;
        for (const auto& [word_x, word] : words) line += (line.empty() ? "" : "  ") + word;
        out.push_back(line);
    }
    return out;
}

}  // namespace host

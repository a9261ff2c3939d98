// dmhost's options: the table, and CLI11 reading the words that are options
// while the "+" words and their arguments become console lines.
#include "dmhost_options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#ifndef RAVOK_VERSION
// Fallback so that the file compiles when the build defines no RAVOK_VERSION; a value given by the
// build wins.
#define RAVOK_VERSION "0"
#endif

namespace host {

namespace {

using S = DmhostSettings;

// The type of the member pointer, not the kind, decides how add_row() binds a row, so the two must
// agree. The kind matters at the end of parsing, where rows marked path that point at a
// std::string are made absolute.
const std::vector<OptionRow> option_rows = {
    {"--basedir", "DIR", "read-only data directory (default: the data installed or built beside dmhost)",
     &S::basedir, OptionValue::path},
    {"--game", "NAME", "game directory under the base and home directories (the \"game\" setting)", &S::game,
     OptionValue::text},
    {"--module", "PATH", "game module (default: the module installed or built beside dmhost)", &S::module_path,
     OptionValue::path},
    {"--homedir", "DIR",
     "writable directory for the match log and node tables (default: $XDG_DATA_HOME/ravok, "
     "~/.local/share/ravok)",
     &S::homedir, OptionValue::path},
    {"--frames", "N", "stop after N frames", &S::frames, OptionValue::number},
    {"--realtime", nullptr, "run 10 frames a second instead of as fast as possible", &S::realtime,
     OptionValue::flag},
    {"--seed", "N", "srand seed before each level load (default 1)", &S::seed, OptionValue::number},
    {"--script", "FILE", "console lines to run; \"-\" reads standard input", &S::script, OptionValue::path},
    {"--each-level", "LINE", "console line run at every level start (repeatable)", &S::each_level,
     OptionValue::text},
    {"--keep-going", nullptr, "in a batch run, a failed map or console line does not end dmhost", &S::keep_going,
     OptionValue::flag},
    {"--events", nullptr, "show sounds, temporary effects and muzzle flashes", &S::events, OptionValue::flag},
    {"--json", nullptr, "status, dumps, events and the summary as JSON, one object a line", &S::json,
     OptionValue::flag},
    {"--quiet", nullptr, "show a broadcast once instead of once per client", &S::quiet, OptionValue::flag},
    {"--save-inputs", "FILE", "keep the run's inputs in FILE, to replay it", &S::save_inputs, OptionValue::path},
    {"--replay", "FILE", "run the inputs kept in FILE again (the same output and match log)", &S::replay,
     OptionValue::path},
    {"--record", "FILE", "write a match recording (JSON lines) to FILE", &S::record, OptionValue::path},
    {"--check", "MAP", "check a level (a map name or a .lvl file) and exit: 0 no errors, 1 errors", &S::check,
     OptionValue::text},
    {"--progress", "SECONDS", "progress line on standard error this often in batch runs; 0 = none (default 5)",
     &S::progress, OptionValue::number},
};

// The match is exact, so the caller cuts off any "=value" first. Null means the word has no row,
// as with --help or a misspelt option.
const OptionRow* find_row(const std::string& name) {
    for (const OptionRow& row : option_rows)
        if (name == row.name) return &row;
    return nullptr;
}

// Quotes a "+" command argument again if it holds blanks, so that the console
// splits it back into the one argument the shell gave.
std::string console_word(const std::string& word) {
    // A word that already holds a double quote goes through unchanged, since wrapping it in a
    // second pair would break up the quoting.
    if (word.find_first_of(" \t") == std::string::npos || word.find('"') != std::string::npos) return word;
    return "\"" + word + "\"";
}

// Empty and "-" stay as they are because they carry meanings of their own: the default location
// and standard input. The normalising is purely textual, so the file need not exist yet:
// "../logs/./a" against "/srv/run" gives "/srv/logs/a".
std::string absolute_against(const std::string& path, const std::string& start_dir) {
    if (path.empty() || path == "-") return path;
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(start_dir) / p;
    return p.lexically_normal().string();
}

// CLI11 keeps a reference to the settings field and writes to it during parse(), so settings must
// outlive the app. A field whose option is not given keeps its value.
void add_row(CLI::App& app, const OptionRow& row, DmhostSettings& settings) {
    std::visit(
        [&](auto member) {
            // member is a pointer to member of the type the row holds, so this lambda is compiled
            // once per variant alternative and the constexpr branches below pick the right
            // binding.
            auto& target = settings.*member;
            using T = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<T, bool>) {
                app.add_flag(row.name, target, row.help);
            } else {
                CLI::Option* option = app.add_option(row.name, target, row.help);
                option->type_name(row.value_name ? row.value_name : "");
                if constexpr (std::is_same_v<T, long>)
                    option->check(CLI::Validator(
                        [](std::string& text) {
                            char* end = nullptr;
                            errno = 0;
                            // An empty text becomes -1 and so fails the range test below; end then
                            // stays null, which is why it is tested before it is read.
                            long v = text.empty() ? -1 : strtol(text.c_str(), &end, 10);
                            // errno catches numbers too big for a long, and a leftover character
                            // catches trailing text: "12x" stops at "x" and is refused. In a CLI11
                            // validator a non-empty result is the error message and an empty one
                            // means accepted.
                            if (errno || v < 0 || (end && *end)) return "\"" + text + "\" is not a whole number 0 or more";
                            return std::string();
                        },
                        ""));
                // Each use of a repeatable option takes just one value; otherwise a vector option
                // would go on collecting the words after it.
                if constexpr (std::is_same_v<T, std::vector<std::string>>) option->allow_extra_args(false);
            }
        },
        row.field);
}

}  // namespace

const std::vector<OptionRow>& dmhost_option_table() { return option_rows; }

std::string dmhost_version() { return RAVOK_VERSION; }

// Settings are filled as parsing goes, so after a "bad" outcome they may be partly changed.
// Console lines are appended to plus_lines, not replaced.
ParseOutcome parse_dmhost_command_line(const std::vector<std::string>& words, const std::string& start_dir,
                                       DmhostSettings& settings) {
    CLI::App app("The headless host of Ravok Deathmatch.", "dmhost");
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("-V,--version", "dmhost " + dmhost_version(), "print the version and exit");
    app.footer(
        "Console lines follow the options as +COMMAND ARGS... (for example +map arena +sv addbots 4);\n"
        "options may also stand between or after them. \"--\" ends the options.\n"
        "Exit status: 0 done, 1 the run failed (module error, map or console line failed),\n"
        "2 the command line is wrong (bad option, missing file or directory),\n"
        "128+N stopped by signal N (after a clean shutdown).\n");
    for (const OptionRow& row : option_rows) add_row(app, row, settings);

    // Sort the words: options (with their values) to CLI11, "+" commands and
    // their arguments to console lines.
    std::vector<std::string> option_words;
    bool options_ended = false;
    bool in_line = false;
    // For example, "--frames 100 +map arena --json +sv addbots 4" gives the option words
    // "--frames", "100", "--json" and the console lines "map arena" and "sv addbots 4".
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (!options_ended && w == "--") {
            options_ended = true;
            continue;
        }
        // Other words with a single dash, such as "-5", are not options and can be arguments of a
        // console line.
        bool looks_like_option = !options_ended && (w.rfind("--", 0) == 0 || w == "-h" || w == "-V");
        if (looks_like_option) {
            option_words.push_back(w);
            std::string name = w.substr(0, w.find('='));
            const OptionRow* row = find_row(name);
            // The value must be taken along here, or the next pass would treat it as a stray word
            // or a console argument. With "--name=value" it is already in the word.
            if (row && row->value_name && w.find('=') == std::string::npos) {
                if (i + 1 >= words.size()) return {ParseOutcome::bad, name + " needs a value " + row->value_name};
                option_words.push_back(words[++i]);
            }
            // in_line is left alone, so an option in the middle of a console line does not end it:
            // "+map --json arena" still gives "map arena".
            continue;
        }
        if (!w.empty() && w[0] == '+') {
            settings.plus_lines.push_back(w.substr(1));
            in_line = true;
            continue;
        }
        // Without an open console line, a plain word has nothing to belong to and is refused
        // below.
        if (in_line) {
            settings.plus_lines.back() += " " + console_word(w);
            continue;
        }
        return {ParseOutcome::bad, "unexpected word \"" + w + "\" (console lines begin with \"+\")"};
    }

    // CLI11's parse() on a vector takes the words from the back, so they must be handed over in
    // reverse order.
    std::vector<std::string> reversed(option_words.rbegin(), option_words.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return {ParseOutcome::help, app.help()};
    } catch (const CLI::CallForVersion&) {
        // Help and version requests derive from CLI::ParseError, so their handlers must stand
        // before the general one.
        return {ParseOutcome::version, "dmhost " + dmhost_version() + "\n"};
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.pop_back();
        return {ParseOutcome::bad, what};
    }
    // The name must be a single path component: "a/b", ".." and hidden names are refused, and the
    // empty test also guards the look at the first character.
    if (settings.game.empty() || settings.game.find_first_of("/\\") != std::string::npos || settings.game[0] == '.')
        return {ParseOutcome::bad, "--game: \"" + settings.game + "\" is not a directory name"};
    // A level file for --check is a path; a map name is not.
    if (settings.check.size() > 4 && settings.check.compare(settings.check.size() - 4, 4, ".lvl") == 0 &&
        settings.check.find('/') != std::string::npos)
        settings.check = absolute_against(settings.check, start_dir);
    for (const OptionRow& row : option_rows) {
        if (row.kind != OptionValue::path) continue;
        if (auto member = std::get_if<std::string DmhostSettings::*>(&row.field))
            settings.*(*member) = absolute_against(settings.*(*member), start_dir);
    }
    // A default outcome has kind run and no text.
    return {};
}

}  // namespace host

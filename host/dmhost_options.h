// dmhost's command line: the option table, the parser around it, and the
// "+" console lines found among the options.
//
// Every option is one row of dmhost_option_table(): a name, a value name (none
// for a switch), a help text, the settings field it fills and how its value is
// read. Adding an option is adding a field below and a row to the table.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace host {

struct DmhostSettings {
    std::string basedir;      // "" = the data found beside the program
    std::string game = "ravok";
    std::string module_path;  // "" = the module found beside the program
    std::string homedir;      // "" = $XDG_DATA_HOME/ravok or ~/.local/share/ravok
    long frames = 0;          // stop after this many frames; 0 = no limit
    bool realtime = false;
    long seed = 1;
    std::string script;       // console lines to run; "-" = standard input
    bool keep_going = false;  // failed lines and maps do not end a batch run
    std::vector<std::string> each_level;  // console lines run at every level start
    bool events = false;      // show sounds, temporary effects and muzzle flashes
    bool json = false;        // status, dumps, events and the summary as JSON lines
    bool quiet = false;       // a broadcast shown once, not once per client
    long progress = 5;        // seconds between progress lines of a batch run; 0 = none
    std::string check;        // check this level (map name or .lvl file) and exit
    std::string record;       // write a match recording (JSON lines) here
    std::string save_inputs;  // keep the run's inputs here, to replay it
    std::string replay;       // run the inputs kept in this file again

    std::vector<std::string> plus_lines;  // the "+" commands, as console lines
};

enum class OptionValue {
    flag,    // a switch without a value
    text,    // any text
    path,    // a file or directory, made absolute against the start-up directory
    number,  // a whole number, 0 or more
};

struct OptionRow {
    const char* name;        // "--frames"
    const char* value_name;  // "N"; null for a switch
    const char* help;
    std::variant<bool DmhostSettings::*, long DmhostSettings::*, std::string DmhostSettings::*,
                 std::vector<std::string> DmhostSettings::*>
        field;
    OptionValue kind;
};

const std::vector<OptionRow>& dmhost_option_table();

// What parse_dmhost_command_line decided.
struct ParseOutcome {
    enum Kind { run, help, version, bad } kind = run;
    std::string text;  // the help or version text, or the one-line reason for "bad"
};

// Options may stand anywhere, also after or between "+" commands; a word
// beginning with "--" is always an option ("--name=value" or "--name value"),
// and "--" alone ends the options (every later word belongs to the console
// lines). Paths are made absolute against start_dir.
ParseOutcome parse_dmhost_command_line(const std::vector<std::string>& words, const std::string& start_dir,
                                       DmhostSettings& settings);

std::string dmhost_version();

}  // namespace host

// Input files: everything a dmhost run was given (the module build, seed,
// settings, the host clock, and every console line with the frame it ran
// at: connects, disconnects, movement commands, server commands, settings),
// so that the run can be played again exactly. The format is described in
// docs/input-file.md.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// SHA-256 of bytes given in pieces.
class Sha256 {
public:
    void add(std::string_view data);
    std::string hex() const;  // of everything added so far, 64 lowercase hex digits

private:
    void compress();
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block[64] = {};
    size_t used = 0;
    uint64_t bits = 0;
};

// SHA-256 of a file's bytes as 64 lowercase hex digits; "" when it cannot
// be read.
std::string file_sha256(const std::string& path);

struct InputLine {
    long frame = 0;        // frames run when the line ran
    std::string text;      // the console line as it was given
    int file_line = 0;     // where it stands in the input file
};

struct InputFile {
    std::string module_sha256;  // of the module the run loaded
    std::string game = "ravok";
    unsigned seed = 1;
    long max_frames = 0;         // --frames; 0 = no limit
    bool realtime = false;       // paced at 10 frames a second (errors then do not stop the run)
    long long local_clock = 0;   // the host clock at the first frame (ServerOptions::local_clock)
    std::vector<InputLine> lines;
    std::string output_sha256;   // of the run's console output up to its end; "" when not known
    long end_frame = -1;         // frames run in all; -1 when the run stopped before saying
};

// Reads an input file; false with a message naming the file and line.
bool read_input_file(const std::string& path, InputFile& out, std::string& error);

// Writes an input file as the run goes, each record flushed as it is
// written, so a run that crashes keeps every line it ran.
class InputWriter {
public:
    InputWriter() = default;
    ~InputWriter();
    InputWriter(const InputWriter&) = delete;
    InputWriter& operator=(const InputWriter&) = delete;

    // Creates the file and writes the header (every field but the lines
    // and the end).
    bool open(const std::string& path, const InputFile& header, std::string& error);
    bool is_open() const { return file_ != nullptr; }
    void line(long frame, const std::string& text);
    // The last records: the digest of the run's output, and the frames run.
    // Closes the file.
    void end(long frame, const std::string& output_sha256);

private:
    FILE* file_ = nullptr;
};

}  // namespace host

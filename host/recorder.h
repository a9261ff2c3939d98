// Match recordings: after every frame, one JSON line per event the host saw
// (prints, sounds, effects, kills, pickups, flag events) and one line with
// every client's state and the projectiles in flight. The format is in
// docs/recording-format.md. A recorder only reads what the host already
// has, so a recorded match runs exactly as an unrecorded one.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace host {

class Server;

class Recorder {
public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates (or truncates) the file. False with a reason.
    bool open(const std::string& path, std::string& error);
    // Call after each frame (ServerOptions::after_frame) with the server's
    // events since the last call; the recorder clears them.
    void after_frame(Server& server);
    // Writes the header if no frame ever ran, then closes the file. False
    // with a reason when anything could not be written.
    bool finish(Server& server, std::string& error);

    long frames_written() const { return frames_; }
    long bytes_written() const { return bytes_; }

private:
    void write_header(Server& server);
    void write_events(Server& server);
    void write_frame(Server& server);
    void emit();  // writes the line in line_ and clears it

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string line_;
    std::string map_;
    bool header_ = false;
    struct FragTally {
        std::string name;
        int frags = 0;
    };
    std::map<int, FragTally> tallies_;  // bots' frags by client slot
    long frames_ = 0;
    long bytes_ = 0;
};

}  // namespace host

// Console output, prints to clients as "[NAME] text", and the error slot
// that stops the level and longjmps back to the host frame that called in.
#include "server.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server_internal.h"

namespace host {

// ---- output ----

void Server::Impl::out(std::string_view text, bool to_stderr) {
    if (text.empty()) return;
    output_bytes += long(text.size());
    if (server.options_.keep_console) server.console_.append(text);
    if (server.options_.output_tap) server.options_.output_tap(text);
    if (server.options_.echo) {
        if (to_stderr) fflush(stdout);
        fwrite(text.data(), 1, text.size(), to_stderr ? stderr : stdout);
    }
}

namespace {

// Formats into a plain buffer: no C++ object with a destructor may be live
// when the error slot longjmps past this frame.
size_t format(char (&buffer)[2048], const char* fmt, va_list ap) {
    int n = vsnprintf(buffer, sizeof buffer, fmt, ap);
    return n < 0 ? 0 : std::min(size_t(n), sizeof buffer - 1);
}

}  // namespace

void Server::Impl::outf(const char* fmt, ...) {
    char buffer[2048];
    va_list ap;
    va_start(ap, fmt);
    size_t n = format(buffer, fmt, ap);
    va_end(ap);
    out(std::string_view(buffer, n));
}

void Server::Impl::errf(const char* fmt, ...) {
    char buffer[2048];
    va_list ap;
    va_start(ap, fmt);
    size_t n = format(buffer, fmt, ap);
    va_end(ap);
    out(std::string_view(buffer, n), true);
}

void Server::Impl::warn(const std::string& text) {
    errf("%s\n", text.c_str());
    if (recording()) {
        HostWarningEvent ev;
        ev.text = text;
        record(std::move(ev));
    }
}

// Each line of a print to a client as "[NAME] text" ("[NAME center] text").
// A print without a line break is held until the line is complete, so that a
// line the module sends in pieces is shown whole; centre prints stand alone.
void Server::Impl::client_output(int client, std::string_view tag, std::string_view text) {
    std::string name = server.client_name(client);
    bool centre = !tag.empty();
    std::string pending;
    if (!centre) {
        pending = std::move(pending_client_text[client]);
        pending_client_text.erase(client);
    }
    pending.append(text);
    std::string lines;
    size_t at = 0;
    while (at < pending.size()) {
        size_t end = pending.find('\n', at);
        if (end == std::string::npos) {
            if (!centre) {
                pending_client_text[client] = pending.substr(at);
                break;
            }
            end = pending.size();
        }
        // Quiet: the console has shown this broadcast line already.
        if (!(server.options_.quiet && !centre && console_texts_this_frame.count(pending.substr(at, end - at)))) {
            lines += "[" + name + std::string(tag) + "] ";
            lines.append(pending, at, end - at);
            lines += '\n';
        }
        at = end + 1;
    }
    if (!lines.empty()) out(lines);
}

void Server::Impl::console_print_seen(const std::string& text) {
    if (server.options_.quiet) {
        // Whole lines: the module may print one line in pieces.
        console_pending_line += text;
        for (size_t end; (end = console_pending_line.find('\n')) != std::string::npos;) {
            console_texts_this_frame.insert(console_pending_line.substr(0, end));
            console_pending_line.erase(0, end + 1);
        }
    }
    // Captures are announced to everybody as "NAME captured the SIDE flag!";
    // the side named is the one whose flag was taken.
    static const std::string marker = " captured the ";
    size_t at = text.rfind(marker);
    if (at == std::string::npos) return;
    std::string rest = text.substr(at + marker.size());
    if (rest == "BLUE flag!\n") ++capture_counts[0];
    if (rest == "RED flag!\n") ++capture_counts[1];
}

// ---- error ----

void Server::Impl::error(const char* text) {
    errf("ERROR: %s", text);
    if (!*text || text[strlen(text) - 1] != '\n') out("\n", true);
    if (recording()) {
        ErrorEvent ev;
        ev.text = text;
        record(std::move(ev));
    }
    ++server.error_count_;
    server.error_text_ = text;
    server.level_running_ = false;
    message.clear();
    message_overflow = false;
    if (guard_depth <= 0) {
        // Not inside a call into the module: nothing to return to.
        fflush(stdout);
        fprintf(stderr, "host: error outside a module call: %s\n", text);
        abort();
    }
    longjmp(*guards[guard_depth - 1], 1);
}

}  // namespace host

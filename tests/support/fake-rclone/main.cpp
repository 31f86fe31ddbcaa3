// fake-rclone: a stand-in for rclone in the few cases neither real rclone of the tests (Debian's
// 1.60.1 and the newest of Debian's unstable suite) can show: Drive's quota and daily-limit texts,
// refusals by Google's sign-in service, programs that hang or ignore signals, versions newer than any
// real one. Each scenario names the version it imitates. No Qt, so it behaves like any foreign program.
//
// FAKE_RCLONE_SCENARIO names a scenario file of directives, one a line ("#" starts a comment):
//   version vX.Y.Z        the version "version" prints ("rclone vX.Y.Z" and a few detail lines)
//   ignore-sigint         ignore SIGINT (before any block: for every command)
//   ignore-sigterm        ignore SIGTERM
//   command WORD          the directives that follow run when WORD is one of the arguments; the first
//                         matching block wins; "command *" matches anything
//   stdout TEXT / stderr TEXT          TEXT and a line feed
//   stdout-raw TEXT / stderr-raw TEXT  TEXT with no line feed (a partial line)
//   sleep MS              wait MS milliseconds (output is flushed first)
//   hang                  wait forever
//   echo-stdin            copy standard input to standard output
//   spawn-sleeper FILE    start a child that writes its pid to FILE and sleeps until killed (rclone's
//                         own helpers, such as ssh, in its process group)
//   exit N                exit with status N (default 0)
//   signal N              end by signal N
// TEXT understands \n, \r, \t, \\ and \xHH.
// Without FAKE_RCLONE_SCENARIO the file named like the program plus ".scenario" is read when it exists,
// so copies of the helper in several folders can each imitate another version.
// FAKE_RCLONE_ARGV, when set, names a file that receives the arguments, one a line.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x':
            if (i + 2 < s.size() + 1) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
            break;
        default:
            out += '\\';
            out += c;
        }
    }
    return out;
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

struct Line {
    std::string verb;
    std::string rest;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const char* argvFile = std::getenv("FAKE_RCLONE_ARGV")) {
        std::ofstream out(argvFile, std::ios::trunc);
        for (const auto& a : args)
            out << a << '\n';
    }

    std::vector<Line> lines;
    const char* named = std::getenv("FAKE_RCLONE_SCENARIO");
    const std::string path = named ? std::string(named) : std::string(argv[0]) + ".scenario";
    {
        std::ifstream in(path);
        std::string raw;
        while (std::getline(in, raw)) {
            if (raw.empty() || raw[0] == '#')
                continue;
            const auto space = raw.find(' ');
            lines.push_back({raw.substr(0, space), space == std::string::npos ? "" : raw.substr(space + 1)});
        }
    }

    std::string version = "v1.75.0";
    std::size_t start = lines.size();
    bool inBlock = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.verb == "command") {
            inBlock = true;
            bool match = l.rest == "*";
            for (const auto& a : args)
                match = match || a == l.rest;
            if (match && start == lines.size())
                start = i + 1;
            continue;
        }
        if (inBlock)
            continue;
        if (l.verb == "version")
            version = l.rest;
        else if (l.verb == "ignore-sigint")
            std::signal(SIGINT, SIG_IGN);
        else if (l.verb == "ignore-sigterm")
            std::signal(SIGTERM, SIG_IGN);
    }

    if (start == lines.size()) {
        for (const auto& a : args)
            if (a == "version") {
                writeAll(1, "rclone " + version +
                                "\n- os/version: fake\n- os/kernel: fake (x86_64)\n"
                                "- os/type: linux\n- os/arch: amd64\n- go/version: go1.22\n");
                return 0;
            }
        return 0;
    }

    for (std::size_t i = start; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.verb == "command")
            break;
        if (l.verb == "stdout")
            writeAll(1, unescape(l.rest) + "\n");
        else if (l.verb == "stderr")
            writeAll(2, unescape(l.rest) + "\n");
        else if (l.verb == "stdout-raw")
            writeAll(1, unescape(l.rest));
        else if (l.verb == "stderr-raw")
            writeAll(2, unescape(l.rest));
        else if (l.verb == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(l.rest.c_str())));
        else if (l.verb == "hang")
            for (;;)
                ::pause();
        else if (l.verb == "echo-stdin") {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(0, buf, sizeof buf)) > 0)
                writeAll(1, std::string(buf, static_cast<std::size_t>(n)));
        } else if (l.verb == "spawn-sleeper") {
            const pid_t child = ::fork();
            if (child == 0) {
                std::signal(SIGINT, SIG_IGN);
                std::signal(SIGTERM, SIG_IGN);
                for (int fd = 0; fd < 3; ++fd)
                    ::close(fd);
                if (FILE* f = std::fopen(l.rest.c_str(), "w")) {
                    std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
                    std::fclose(f);
                }
                for (;;)
                    ::pause();
            }
            // The parent goes on once the pid is written, so a test never races the file.
            for (int tries = 0; tries < 500; ++tries) {
                if (std::ifstream(l.rest).peek() != EOF)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else if (l.verb == "ignore-sigint")
            std::signal(SIGINT, SIG_IGN);
        else if (l.verb == "ignore-sigterm")
            std::signal(SIGTERM, SIG_IGN);
        else if (l.verb == "exit")
            return std::atoi(l.rest.c_str());
        else if (l.verb == "signal") {
            const int sig = std::atoi(l.rest.c_str());
            std::signal(sig, SIG_DFL);
            ::raise(sig);
        }
    }
    return 0;
}

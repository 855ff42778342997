// SPDX-License-Identifier: MIT
// run_program on POSIX systems: fork, pipes, execvp and wait4; limits by
// setrlimit, a terminal by posix_openpt, faults by strace.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "run_program.hpp"

namespace hexsys_test {

namespace {

// The emulator that runs the build's programs, if any: the program and its
// arguments.
std::vector<std::string> emulator_command()
{
    // The build's, as a list of string literals.
    std::vector<std::string> words = {
#ifdef HEXSYS_EMULATOR
        HEXSYS_EMULATOR
#endif
    };
    // Words from the environment come after the build's own instead of replacing them.
    // "qemu-x86_64 -cpu Nehalem" adds three words; a variable that is unset or blank adds none.
    if (const char* named = std::getenv("HEXSYS_TEST_EMULATOR")) {
        std::istringstream split(named);
        for (std::string word; split >> word;) {
            words.push_back(word);
        }
    }
    return words;
}

// Filled once as the tests' process starts, so changing the variable later has no effect on the
// runs.
const std::vector<std::string> emulator = emulator_command();

// Reads until end of file, which a pipe gives only once every copy of its writing end is closed. A
// read cut off by a signal is repeated; any other error ends the text with what has come so far.
// `fd` stays open for the caller to close.
std::string drain(int fd)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// Sets the soft and the hard limit alike, so that an ordinary program cannot raise it again.
// Without a value the inherited limit stays. It acts on the calling process, so it belongs in the
// child, after fork.
void set_limit(int resource, std::optional<std::uint64_t> bytes)
{
    if (bytes) {
        const auto value = static_cast<rlim_t>(*bytes);
        const rlimit limit = {value, value};
        setrlimit(resource, &limit);
    }
}

// A pseudo-terminal that has been typed `typed`, with echo off so that
// nothing waits to be read on the other side; its two ends, or -1 for both.
struct Terminal {
    int controller = -1;
    int terminal = -1;
};

// When opening the terminal, changing its settings or typing fails, `terminal` is -1 but
// `controller` may still be open: the caller closes it.
Terminal open_terminal(const std::string& typed)
{
    Terminal opened;
    opened.controller = posix_openpt(O_RDWR | O_NOCTTY);
    const char* name = nullptr;
    if (opened.controller >= 0 && grantpt(opened.controller) == 0 && unlockpt(opened.controller) == 0) {
        name = ptsname(opened.controller);
    }
    if (name != nullptr) {
        opened.terminal = open(name, O_RDWR | O_NOCTTY);
    }
    termios settings{};
    if (opened.terminal < 0 || tcgetattr(opened.terminal, &settings) != 0) {
        return opened;
    }
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Echo has to be off before the characters are written, because the terminal echoes them as
    // they arrive. A short write counts as a failure.
    if (tcsetattr(opened.terminal, TCSANOW, &settings) != 0
        || write(opened.controller, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
        close(opened.terminal);
        opened.terminal = -1;
    }
    return opened;
}

}  // namespace

bool runs_under_emulator()
{
    return !emulator.empty();
}

std::vector<std::string> traced(const std::vector<std::string>& options, std::string& why_not,
                                const std::filesystem::path& log)
{
    // Tried once per process and remembered. Running `true` under strace fails both where strace
    // is missing and where tracing is forbidden.
    static const bool strace_traces = std::system("strace -o /dev/null -qq true >/dev/null 2>&1") == 0;
    if (!strace_traces) {
        why_not = "strace is not installed or may not trace here (Debian: apt-get install strace)";
        return {};
    }
    // LeakSanitizer cannot work in a traced process.
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    // The later setting wins in ASAN_OPTIONS, so this one goes last and the caller's other options
    // are kept.
    const std::string sanitizer = std::string(asan_options == nullptr ? "" : asan_options) + ":detect_leaks=0";
    // The log's path is made absolute here because run_program changes the directory before it
    // starts strace.
    std::vector<std::string> command = {"strace", "-o", std::filesystem::absolute(log).string(), "-qq"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"-E", "ASAN_OPTIONS=" + sanitizer});
    return command;
}

std::vector<std::string> fault_injection(const std::string& call, const std::filesystem::path& path,
                                         unsigned when, std::string& why_not)
{
    // For the second close, this gives "trace=close" and "inject=close:error=EIO:when=2"; -P
    // narrows both to the one file.
    return traced({"-P", std::filesystem::absolute(path).string(), "-e", "trace=" + call, "-e",
                   "inject=" + call + ":error=EIO:when=" + std::to_string(when)},
                  why_not);
}

RunResult run_program(const std::string& program, const std::filesystem::path& directory,
                      const std::vector<std::string>& args, const RunOptions& options)
{
    std::vector<std::string> command = options.wrapper;
    command.insert(command.end(), emulator.begin(), emulator.end());
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    // These pointers lead into the strings of `command`, which must therefore stay unchanged until
    // execvp. The order is wrapper, emulator, program, arguments, so strace traces the emulator
    // where both are used.
    std::vector<char*> argv;
    for (auto& arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    Terminal terminal;
    if (options.typed_on_terminal) {
        terminal = open_terminal(*options.typed_on_terminal);
        if (terminal.terminal < 0) {
            if (terminal.controller >= 0) {
                close(terminal.controller);
            }
            return {};
        }
    }
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        return {};
    }
    const pid_t child = fork();
    // The child leaves this block only through execvp or _exit, never back into the tests. _exit
    // also keeps it from flushing output buffers copied from the parent.
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        alarm(hang_limit_seconds);  // a hanging run is killed and fails its test
        // The signals of a failed write as a user's shell leaves them, even
        // if the tests' own process ignores them.
        signal(SIGPIPE, SIG_DFL);
        // Ignored signals stay ignored across execvp, so the reset has to happen here.
        signal(SIGXFSZ, SIG_DFL);
        set_limit(RLIMIT_FSIZE, options.file_size_limit);
        set_limit(RLIMIT_AS, options.address_space_limit);
        const std::filesystem::path input = options.standard_input.empty() ? "/dev/null" : options.standard_input;
        int input_fd = terminal.terminal;
        // Comes before the files are opened, so that relative names are looked up in the run's
        // directory.
        if (chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        if (input_fd < 0) {
            input_fd = open(input.c_str(), O_RDONLY);
        } else {
            close(terminal.controller);
        }
        if (input_fd < 0 || dup2(input_fd, STDIN_FILENO) != STDIN_FILENO) {
            _exit(127);
        }
        // If the descriptor already was standard input, closing it would take the input away
        // again.
        if (input_fd != STDIN_FILENO) {
            close(input_fd);
        }
        const int output_flags = O_WRONLY | O_CREAT | (options.append_output ? O_APPEND : O_TRUNC);
        // A named file replaces the pipe put on the stream above; an empty name leaves the pipe in
        // place.
        for (const auto& [name, stream] : {std::pair{options.standard_output, STDOUT_FILENO},
                                           std::pair{options.standard_error, STDERR_FILENO}}) {
            if (name.empty()) {
                continue;
            }
            const int output_fd = open(name.c_str(), output_flags, 0666);
            if (output_fd < 0 || dup2(output_fd, stream) != stream) {
                _exit(127);
            }
            close(output_fd);
        }
        execvp(argv[0], argv.data());
        // Reached only if execvp failed; 127 is also what a shell gives for a command not found.
        _exit(127);
    }
    // With these ends still open in the parent, drain would never see the end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (terminal.terminal >= 0) {
        close(terminal.terminal);  // the controller stays open until the run ends
    }
    RunResult result;
    result.out = drain(out_pipe[0]);  // messages are short: no pipe fills up
    result.err = drain(err_pipe[0]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int wait_status = 0;
    rusage resources{};
    // wait4 reports the usage of this one child, where getrusage would give the peak over all the
    // children so far.
    wait4(child, &wait_status, 0, &resources);
    if (terminal.controller >= 0) {
        close(terminal.controller);
    }
    result.max_rss_kib = resources.ru_maxrss;
    // A signal is reported as a shell does: a run ended by the alarm's SIGALRM, 14, gives 128 + 14
    // = 142.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}

std::filesystem::path make_scratch_directory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "hexsys-e2e-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in `pattern` itself and creates the directory
    // for the owner alone. An empty path tells of failure; removing the directory is left to the
    // caller.
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

}  // namespace hexsys_test

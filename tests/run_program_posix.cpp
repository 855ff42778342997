// SPDX-License-Identifier: MIT
// run_program on POSIX systems: fork, pipes, execvp and wait4.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "run_program.hpp"

namespace hexsys_test {

namespace {

// The emulator that runs the build's programs, if any, as a list of string
// literals: the first is the emulator program, the rest its arguments.
const std::vector<std::string> emulator = {
#ifdef HEXSYS_EMULATOR
    HEXSYS_EMULATOR
#endif
};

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

}  // namespace

RunResult run_program(const std::string& program, const std::filesystem::path& directory,
                      const std::vector<std::string>& args, std::optional<std::uint64_t> file_size_limit,
                      const std::filesystem::path& standard_input)
{
    std::vector<std::string> command = emulator;
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        alarm(hang_limit_seconds);  // a hanging run is killed and fails its test
        // The signals of a failed write as a user's shell leaves them, even
        // if the tests' own process ignores them.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        if (file_size_limit) {
            const auto bytes = static_cast<rlim_t>(*file_size_limit);
            const rlimit limit = {bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        const std::filesystem::path input = standard_input.empty() ? "/dev/null" : standard_input;
        const int input_fd = chdir(directory.c_str()) == 0 ? open(input.c_str(), O_RDONLY) : -1;
        if (input_fd >= 0 && dup2(input_fd, STDIN_FILENO) == STDIN_FILENO) {
            execvp(argv[0], argv.data());
        }
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    result.out = drain(out_pipe[0]);  // messages are short: no pipe fills up
    result.err = drain(err_pipe[0]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int wait_status = 0;
    rusage resources{};
    wait4(child, &wait_status, 0, &resources);
    result.max_rss_kib = resources.ru_maxrss;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}

std::filesystem::path make_scratch_directory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "hexsys-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

}  // namespace hexsys_test

// SPDX-License-Identifier: MIT
// Times whole commands the way the benchmark needs: interleaved, so that a
// change in the machine's load hits every command alike, and with the CPU
// time and peak memory of each run from the kernel's own accounting.
//
//   time_runs [--rounds N] NAME=COMMAND...
//
// Each COMMAND is split at blanks and run without a shell, standard output
// and error going to /dev/null. Every round runs each command once, starting
// one further along the list each time, after one untimed round. Prints a
// line per command: NAME, then the medians of wall time and CPU time (user +
// system) in milliseconds and of peak resident size in KiB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string name;
    std::vector<std::string> words;
    std::vector<double> wall_ms, cpu_ms, rss_kib;
};

struct Run {
    double wall_ms;
    double cpu_ms;
    double rss_kib;
};

double milliseconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

Run run(const Command& command)
{
    std::vector<char*> argv;
    for (const std::string& word : command.words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::perror("time_runs");
        std::exit(1);
    }
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "time_runs: %s failed\n", command.name.c_str());
        std::exit(1);
    }
    return {wall.count(), milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime),
            static_cast<double>(usage.ru_maxrss)};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 11;
    std::vector<Command> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            continue;
        }
        const auto equals = arg.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "usage: time_runs [--rounds N] NAME=COMMAND...\n");
            return 2;
        }
        Command command;
        command.name = arg.substr(0, equals);
        std::istringstream words(arg.substr(equals + 1));
        for (std::string word; words >> word;) {
            command.words.push_back(word);
        }
        commands.push_back(command);
    }
    if (commands.empty() || rounds < 1) {
        std::fprintf(stderr, "usage: time_runs [--rounds N] NAME=COMMAND...\n");
        return 2;
    }
    for (const Command& command : commands) {
        (void)run(command);
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            Command& command = commands[(static_cast<std::size_t>(round) + k) % commands.size()];
            const Run result = run(command);
            command.wall_ms.push_back(result.wall_ms);
            command.cpu_ms.push_back(result.cpu_ms);
            command.rss_kib.push_back(result.rss_kib);
        }
    }
    for (const Command& command : commands) {
        std::printf("%s\t%.3f\t%.3f\t%.0f\n", command.name.c_str(), median(command.wall_ms),
                    median(command.cpu_ms), median(command.rss_kib));
    }
    return 0;
}

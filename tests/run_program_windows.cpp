// SPDX-License-Identifier: MIT
// run_program on Windows: CreateProcess with pipes for the standard output
// and error. The program is started directly, also under Wine, which runs
// the tests and the program alike. Names and arguments are UTF-8, as the
// tests write them, and go to Windows as UTF-16.
#include <windows.h>
#include <psapi.h>

#include <random>

#include "run_program.hpp"

namespace hexsys_test {

namespace {

// `arg` quoted so that the C runtime's command-line parser gives it back
// unchanged: blanks and quotes inside, backslashes in front of a quote, and
// the empty argument.
std::string quote(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        return arg;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only in front of a quote, and there doubled.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

std::wstring utf16(const std::string& text)
{
    const auto length = static_cast<int>(text.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0)),
                      L'\0');
    (void)MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

std::string drain(HANDLE pipe)
{
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        text.append(chunk, got);
    }
    return text;
}

// A handle that is closed when it goes out of scope, or before by close().
class Handle {
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    HANDLE* out() { return &handle_; }
    [[nodiscard]] HANDLE get() const { return handle_; }
    void close()
    {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace

bool runs_under_emulator()
{
    return false;  // Wine runs the tests and the program alike
}

std::vector<std::string> fault_injection(const std::string& /*call*/, const std::filesystem::path& /*path*/,
                                         unsigned /*when*/, std::string& why_not)
{
    why_not = "no strace on Windows";
    return {};
}

std::vector<std::string> traced(const std::vector<std::string>& /*options*/, std::string& why_not,
                                const std::filesystem::path& /*log*/)
{
    why_not = "no strace on Windows";
    return {};
}

RunResult run_program(const std::string& program, const std::filesystem::path& directory,
                      const std::vector<std::string>& args, const RunOptions& options)
{
    if (options.file_size_limit || options.address_space_limit || !options.wrapper.empty()
        || options.typed_on_terminal) {
        return {};
    }
    const std::filesystem::path& standard_input = options.standard_input;
    std::string command_line = quote(program);
    for (const auto& arg : args) {
        command_line += ' ' + quote(arg);
    }

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    constexpr DWORD pipe_size = 1 << 16;  // messages are short: no pipe fills up
    Handle out_read;
    Handle out_write;
    Handle err_read;
    Handle err_write;
    if (!CreatePipe(out_read.out(), out_write.out(), &inherited, pipe_size)
        || !CreatePipe(err_read.out(), err_write.out(), &inherited, pipe_size)) {
        return {};
    }
    SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
    const std::filesystem::path input = standard_input.empty() ? std::filesystem::path("NUL")
                                                               : directory / standard_input;
    Handle input_handle;
    *input_handle.out() = CreateFileW(input.wstring().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                                      OPEN_EXISTING, 0, nullptr);

    // A file as standard output, created or truncated as a shell's ">" does.
    Handle output_file;
    if (!options.standard_output.empty()) {
        *output_file.out() = CreateFileW((directory / options.standard_output).wstring().c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output_file.get() == INVALID_HANDLE_VALUE) {
            return {};
        }
        out_write.close();
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_handle.get();
    startup.hStdOutput = options.standard_output.empty() ? out_write.get() : output_file.get();
    startup.hStdError = err_write.get();
    PROCESS_INFORMATION started{};
    std::wstring wide_command_line = utf16(command_line);
    if (!CreateProcessW(utf16(program).c_str(), wide_command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        directory.wstring().c_str(), &startup, &started)) {
        return {};
    }
    Handle process;
    *process.out() = started.hProcess;
    CloseHandle(started.hThread);
    // Only the child may hold the writing ends now, so that reading ends
    // when it exits.
    out_write.close();
    err_write.close();

    if (WaitForSingleObject(process.get(), hang_limit_seconds * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 128);  // a hanging run fails its test
        WaitForSingleObject(process.get(), INFINITE);
    }
    RunResult result;
    result.out = drain(out_read.get());
    result.err = drain(err_read.get());
    DWORD exit_code = 0;
    GetExitCodeProcess(process.get(), &exit_code);
    result.status = static_cast<int>(exit_code);
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process.get(), &memory, sizeof memory)) {
        result.max_rss_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    }
    return result;
}

std::filesystem::path make_scratch_directory()
{
    std::random_device random;
    for (;;) {
        const auto path = std::filesystem::temp_directory_path()
                          / ("hexsys-e2e-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) {
            return path;
        }
        if (error) {
            return {};
        }
    }
}

}  // namespace hexsys_test

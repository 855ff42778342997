// SPDX-License-Identifier: MIT
// hexsys: converts a Motorola S-record file into a TX16W system file.
// Every message goes to standard output, behind the banner unless --quiet
// leaves it out (to standard error where standard output is the source);
// the causes of errors, and the warnings of a run that succeeded (unless
// --quiet), go to standard error. The exit status is 0 after a conversion,
// the usage text or the version and 1 after any error, a failure to print
// included.
#include <cstdio>
#include <string>
#include <variant>

#include "command_line.hpp"
#include "file_conversion.hpp"
#include "file_system.hpp"
#include "guarded_run.hpp"
#include "core/messages.hpp"

namespace {

// The banner waits here until the first message, or until the conversion
// knows that standard output is not its source.
const char* pending_banner = "";

void print_pending_banner()
{
    (void)std::fputs(pending_banner, stdout);
    pending_banner = "";
}

// A failure to print does not stop the run: standard output keeps its
// error indicator, which main looks at once the run has done what it was
// asked.
void print(const std::string& text)
{
    print_pending_banner();
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_usage()
{
    print(hexsys::messages::usage_text);
}

// Standard output is the source: nothing goes there, not even the banner;
// the message and its cause go to standard error.
int fail_on_standard_error(const hexsys::Error& error)
{
    pending_banner = "";
    const std::string text = hexsys::messages::text_of(error) + hexsys::messages::diagnostic_of(error, "");
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
    return 1;
}

// The message on standard output, and the place (for an error in the
// source, `file`) and the cause on standard error. Where one of the two
// streams is the source, nothing goes there: the message and its cause go
// to the other.
int fail(const hexsys::Error& error, const std::string& file = "")
{
    if (error.cause.reason == hexsys::Reason::standard_output_is_source) {
        return fail_on_standard_error(error);
    }
    print(hexsys::messages::text_of(error));
    if (error.cause.reason == hexsys::Reason::standard_error_is_source) {
        return 1;
    }
    // The message first, also where both streams go to one terminal.
    (void)std::fflush(stdout);
    const std::string diagnostic = hexsys::messages::diagnostic_of(error, file);
    (void)std::fwrite(diagnostic.data(), 1, diagnostic.size(), stderr);
    return 1;
}

// After a conversion that succeeded: what it saw that is probably not what
// was meant, on standard error, behind the run's messages.
void warn(const hexsys::Warnings& warnings, const std::string& file)
{
    if (warnings.empty()) {
        return;
    }
    (void)std::fflush(stdout);
    for (const hexsys::Warning& warning : warnings.in_order()) {
        const std::string text = hexsys::messages::warning_of(warning, file);
        (void)std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

// An unknown option where the destination stands that names a folder,
// such as /tmp, was meant as the destination: the cause says how to name a
// file in it.
hexsys::Error with_folder_named(hexsys::Error error)
{
    if (!error.cause_subject.empty()
        && hexsys::look_at_name(error.cause_subject).identity.kind == hexsys::FileKind::folder) {
        error.cause.reason = hexsys::Reason::destination_is_folder;
    }
    return error;
}

int run(int argc, const char* const* argv)
{
    const bool quiet = hexsys::asks_for_quiet(argc, argv);
    if (!quiet) {
        pending_banner = hexsys::messages::banner;
    }
    auto parsed = hexsys::parse_arguments(argc, argv, hexsys::names_existing_file);
    if (const auto* error = std::get_if<hexsys::Error>(&parsed)) {
        return fail(with_folder_named(*error));
    }
    auto& request = std::get<hexsys::Request>(parsed);
    if (request.action == hexsys::Action::show_help) {
        print_usage();
        return 0;
    }
    if (request.action == hexsys::Action::show_long_help) {
        print_usage();
        print(hexsys::messages::long_options_text);
        return 0;
    }
    if (request.action == hexsys::Action::show_version) {
        // The build sets HEXSYS_VERSION from the project's version.
        print(hexsys::messages::version_text(HEXSYS_VERSION));
        return 0;
    }
    hexsys::ConvertOptions options;
    options.rules = request.strict ? hexsys::Rules::strict : hexsys::Rules::lenient;
    options.placement = request.by_address ? hexsys::DataPlacement::by_address : hexsys::DataPlacement::file_order;
    options.fill = hexsys::FillByte{request.fill.value_or(0)};
    // The records' warnings join those of the arguments.
    if (auto error = hexsys::convert_files(request.infile_name, request.outfile_name, request.startaddr, options,
                                           request.warnings, print_pending_banner)) {
        return fail(*error, request.infile_name);
    }
    print_pending_banner();
    if (!quiet) {
        warn(request.warnings, request.infile_name);
    }
    return 0;
}

// Standard output is checked like any other stream: a message that could
// not be written makes the run a failure.
int with_output_checked(int status)
{
    // A failed flush sets the error indicator too.
    (void)std::fflush(stdout);
    return std::ferror(stdout) == 0 ? status : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    hexsys::install_signal_handling();
    const char* const* arguments = argv;
    return with_output_checked(
        hexsys::run_guarded([argc, arguments] { return run(argc, arguments); }, stdout, print_pending_banner));
}

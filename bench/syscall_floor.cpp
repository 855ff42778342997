// SPDX-License-Identifier: MIT
// The system-call floor of a small conversion: a program that makes the
// system calls hexsys makes, in the same order, and does nothing else. It
// prints the banner, opens the source, looks at it, at standard output and
// error and at the destination's name as the guards do, creates a new file beside the destination, reads the source in
// 64 KiB blocks to its end, writes OUTPUT_SIZE bytes in 128 KiB blocks,
// rewinds, writes the 8-byte header again, gives the new file its mode,
// closes it, looks at the destination's name once more, renames the new file
// over it and closes the source. bench/run.sh times hexsys
// against it; the sequence matches call for call for an output of at most one
// block, which is what the small inputs there give (strace -f shows both).
//
//   syscall_floor SOURCE DESTINATION OUTPUT_SIZE
//
// Only the C library, so that it starts like any small C program; linked the
// way hexsys is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The block sizes of hexsys.
constexpr size_t read_size = 64 * 1024;
constexpr size_t write_size = 128 * 1024;
constexpr size_t header_size = 8;

// Source blocks are read into it and the output is written from it: its
// bytes do not matter, only the calls do.
char block[write_size];

const char banner[] =
    "\nMotorola hex to TX16W system file converter. (1993)\n"
    "Written by the hexsys authors.\n\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        (void)std::fputs("usage: syscall_floor SOURCE DESTINATION OUTPUT_SIZE\n", stderr);
        return 2;
    }
    // The signals hexsys ignores, and the three whose handler removes the
    // new file.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        (void)std::signal(signal_number, SIG_DFL);
    }
    // Through stdio, as hexsys prints it: one write, at the exit unless
    // standard output is a terminal.
    (void)std::fputs(banner, stdout);
    struct stat source_status {};
    struct stat stream_status {};
    struct stat destination_status {};
    (void)stat(argv[1], &source_status);
    const int source = open(argv[1], O_RDONLY);
    (void)fstat(source, &source_status);
    (void)fstat(1, &stream_status);
    (void)fstat(2, &stream_status);
    (void)lstat(argv[2], &destination_status);
    // The new file in the destination's folder.
    static char new_file[4096];
    const char* slash = std::strrchr(argv[2], '/');
    const int folder_length = slash == nullptr ? 0 : static_cast<int>(slash + 1 - argv[2]);
    (void)std::snprintf(new_file, sizeof new_file, "%.*s.hexsys-XXXXXX", folder_length, argv[2]);
    const int destination = mkostemp(new_file, O_CLOEXEC);
    (void)fcntl(destination, F_GETFL);  // as fdopen asks
    if (source < 0 || destination < 0) {
        return 1;
    }
    while (read(source, block, read_size) > 0) {
    }
    for (size_t left = std::strtoul(argv[3], nullptr, 10); left > 0;) {
        const size_t count = left < write_size ? left : write_size;
        if (write(destination, block, count) != static_cast<ssize_t>(count)) {
            return 1;
        }
        left -= count;
    }
    if (lseek(destination, 0, SEEK_SET) != 0 || write(destination, block, header_size) != static_cast<ssize_t>(header_size)) {
        return 1;
    }
    const mode_t mask = umask(0);
    (void)umask(mask);
    if (fchmod(destination, 0666 & ~mask) != 0 || close(destination) != 0) {
        return 1;
    }
    (void)stat(argv[2], &destination_status);
    return rename(new_file, argv[2]) == 0 && close(source) == 0 ? 0 : 1;
}

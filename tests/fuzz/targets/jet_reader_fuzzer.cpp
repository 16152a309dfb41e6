// kpi-jetread's reading code, run in this process on each input as a database file: whatever
// the bytes, it either reads everything or reports a failure, and what it writes is taken in by
// the program's parser accordingly. A crash in libmdb itself is known (libmdb 1.0 crashes on some
// damaged catalogs; the program survives it because the reader is a child process): the run
// scripts replay every crash and tell those apart from crashes in our code.
//
// The reader's source is compiled into this file with three changes made by macros: its main is
// called per input, its exit comes back here as an exception (so that the fuzzer goes on), and
// the libmdb handles, table definitions and output stream it leaves for the end of the process
// are freed after each input.

// Every header the reader includes, first, so that the macros below reach only its own text.
#include "store/jetread_format.h"
#include <glib.h>
#include <mdbtools.h>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "jetread_checks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sanitizer/common_interface_defs.h>

#include <set>

namespace fuzz {

struct ReaderExit {
    int status;
};

std::set<MdbHandle*> openHandles;
std::set<MdbTableDef*> openTables;
std::set<FILE*> openStreams;

FILE* streamOpened(FILE* file)
{
    if (file)
        openStreams.insert(file);
    return file;
}

MdbHandle* opened(MdbHandle* mdb)
{
    if (mdb)
        openHandles.insert(mdb);
    return mdb;
}

void closing(MdbHandle* mdb)
{
    openHandles.erase(mdb);
    mdb_close(mdb);
}

MdbTableDef* tableRead(MdbTableDef* table)
{
    if (table)
        openTables.insert(table);
    return table;
}

void freeingTable(MdbTableDef* table)
{
    openTables.erase(table);
    mdb_free_tabledef(table);
}

// What the reader left open for the end of the process.
void releaseLeftovers()
{
    for (FILE* file : openStreams)
        std::fclose(file);
    openStreams.clear();
    for (MdbTableDef* table : openTables)
        mdb_free_tabledef(table);
    openTables.clear();
    for (MdbHandle* mdb : openHandles)
        mdb_close(mdb);
    openHandles.clear();
}

}  // namespace fuzz

namespace std {
[[noreturn]] void kpi_fuzz_exit(int status)
{
    throw ::fuzz::ReaderExit{status};
}
}  // namespace std

#define main kpi_jetread_main
#define exit kpi_fuzz_exit
#define mdb_open(path, flags) ::fuzz::opened(mdb_open(path, flags))
#define mdb_close(mdb) ::fuzz::closing(mdb)
#define mdb_read_table(entry) ::fuzz::tableRead(mdb_read_table(entry))
#define mdb_free_tabledef(table) ::fuzz::freeingTable(table)
#define fdopen(fd, mode) fuzz::streamOpened(fdopen(fd, mode))  // the reader writes ::fdopen
#include "store/jetread_main.cpp"
#undef fdopen
#undef mdb_free_tabledef
#undef mdb_read_table
#undef mdb_close
#undef mdb_open
#undef exit
#undef main

namespace {

// The input as a file and the reader's standard output: files deleted as soon as they are open,
// so that nothing is left behind however the fuzzer ends (it often ends without clean-up). The
// reader opens the database by its /proc/self/fd path.
int databaseFd = -1;
QByteArray databasePath;
int captureFd = -1;  // the reader's standard output, for each input anew
int stderrFd = -1;   // the real standard error, for the fuzzer and the sanitizers
int nullFd = -1;     // libmdb's complaints about damaged pages go here

int openedAndDeleted(int flags)
{
    QByteArray name = QFile::encodeName(QDir::tempPath()) + "/kpi-fuzz-jet-XXXXXX";
    const int fd = ::mkostemp(name.data(), flags | O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.constData());
    return fd;
}

QByteArray captured()
{
    QByteArray bytes;
    char buffer[1 << 16];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(captureFd, buffer, sizeof buffer, at)) > 0; at += n)
        bytes.append(buffer, qsizetype(n));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    databaseFd = openedAndDeleted(0);
    databasePath = "/proc/self/fd/" + QByteArray::number(databaseFd);
    captureFd = openedAndDeleted(O_APPEND);
    stderrFd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (databaseFd < 0 || captureFd < 0 || stderrFd < 0 || nullFd < 0)
        std::abort();
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(stderrFd)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (::ftruncate(databaseFd, off_t(size)) != 0 || ::pwrite(databaseFd, data, size, 0) != ssize_t(size) ||
        ::ftruncate(captureFd, 0) != 0)
        std::abort();

    // The tables a report run asks for; the reader is asked for them all at once.
    static const QStringList kTables{"NAST", "Bdos", "Bdos1", "BENZ", "BBOCH", "AZS"};
    static std::vector<QByteArray> arguments;
    if (arguments.empty()) {
        arguments.push_back("kpi-jetread");
        arguments.push_back(databasePath);
        for (const QString& table : kTables)
            arguments.push_back(table.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The program starts the reader without this setting; the reader sets it for Jet 3 files
    // that name no code page, and each input must be read as by a fresh reader.
    unsetenv("MDB_JET3_CHARSET");
    int status;
    ::dup2(captureFd, 1);
    ::dup2(nullFd, 2);
    try {
        status = kpi_jetread_main(int(argv.size()) - 1, argv.data());
    } catch (const fuzz::ReaderExit& e) {
        status = e.status;
    }
    fuzz::releaseLeftovers();
    ::dup2(stderrFd, 2);

    const QByteArray output = captured();
    if (status == 0) {
        fuzz::checkTables(fuzz::checkParsed(output, fuzz::Outcome::Read), kTables, output);
    } else if (status == 2) {
        fuzz::checkParsed(output, fuzz::Outcome::Failed);
    } else {
        std::fprintf(stderr, "jet reader: it ended with status %d\n", status);
        std::abort();
    }
    return 0;
}

// A file whose length is no whole number of pages is refused before libmdb sees it, so most
// mutations keep the length (bytes changed, a tail cut to zeros, as a damaged copy looks); one in
// sixteen may change it.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed)
{
    if (seed % 16 == 0 || size == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const std::size_t n = LLVMFuzzerMutate(data, size, size);
    if (n < size)
        std::memset(data + n, 0, size - n);
    return size;
}

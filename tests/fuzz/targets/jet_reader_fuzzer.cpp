// kpi-jetread's reading (store/jetread.h), run in this process on each input as a database
// file: whatever the bytes, it either reads everything or reports a failure, and what it writes
// is taken in by the program's parser accordingly. A crash in libmdb itself is known (libmdb 1.0
// crashes on some damaged catalogs; the program survives it because the reader is a child
// process): the run scripts replay every crash and tell those apart from crashes in our code.
#include "jetread_checks.h"
#include "store/jetread.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The input as a file, deleted as soon as it is open, so that nothing is left behind however the
// fuzzer ends (it often ends without clean-up). The reader opens it by its /proc/self/fd path.
int databaseFd = -1;
std::string databasePath;
int stderrFd = -1;  // the real standard error, for the fuzzer and the sanitizers
int nullFd = -1;    // libmdb's complaints about damaged pages go here

int openedAndDeleted()
{
    QByteArray name = QFile::encodeName(QDir::tempPath()) + "/kpi-fuzz-jet-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.constData());
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    databaseFd = openedAndDeleted();
    databasePath = "/proc/self/fd/" + std::to_string(databaseFd);
    stderrFd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (databaseFd < 0 || stderrFd < 0 || nullFd < 0 || ::dup2(nullFd, 1) < 0) std::abort();
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(stderrFd)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (::ftruncate(databaseFd, off_t(size)) != 0 || ::pwrite(databaseFd, data, size, 0) != ssize_t(size)) std::abort();

    // The tables a report run asks for; the reader is asked for them all at once.
    static const QStringList kTables{"NAST", "Bdos", "Bdos1", "BENZ", "BBOCH", "AZS"};
    static std::vector<std::string> arguments;
    if (arguments.empty()) {
        arguments.push_back(databasePath);
        for (const QString& table : kTables) arguments.push_back(table.toStdString());
    }
    // The program starts the reader without this setting; the reader sets it for Jet 3 files
    // that name no code page, and each input must be read as by a fresh reader.
    unsetenv("MDB_JET3_CHARSET");
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* stream = ::open_memstream(&bytes, &length);
    if (!stream) std::abort();
    ::dup2(nullFd, 2);
    const kpi::store::jetread::Outcome outcome = kpi::store::jetread::read(arguments, stream);
    ::dup2(stderrFd, 2);
    std::fclose(stream);
    const QByteArray output(bytes, qsizetype(length));
    std::free(bytes);

    switch (outcome) {
    case kpi::store::jetread::Outcome::Read:
        fuzz::checkTables(fuzz::checkParsed(output, fuzz::Outcome::Read), kTables, output);
        break;
    case kpi::store::jetread::Outcome::Failed: fuzz::checkParsed(output, fuzz::Outcome::Failed); break;
    case kpi::store::jetread::Outcome::NotWritten:
        std::fputs("jet reader: the output could not be written\n", stderr);
        std::abort();
    }
    return 0;
}

// A file whose length is no whole number of pages is refused before libmdb sees it, so most
// mutations keep the length (bytes changed, a tail cut to zeros, as a damaged copy looks); one in
// sixteen may change it.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed)
{
    if (seed % 16 == 0 || size == 0) return LLVMFuzzerMutate(data, size, maxSize);
    const std::size_t n = LLVMFuzzerMutate(data, size, size);
    if (n < size) std::memset(data + n, 0, size - n);
    return size;
}

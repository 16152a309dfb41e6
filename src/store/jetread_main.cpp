// kpi-jetread: reads tables of a Jet database with libmdb and writes them to stdout in the form
// of jetread_format.h. It runs as a child of the program, so that libmdb failing on a damaged
// file (it can crash) never takes the program down.
//
//   kpi-jetread <file> [table ...]
#include "store/jetread.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// libmdb prints some complaints on stdout (a hex dump of a property block it does not know),
// which would break the stream: the stream keeps stdout's descriptor for itself, and what else
// is printed there goes to stderr.
std::FILE* takeStdout()
{
    const int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (file && ::dup2(2, 1) >= 0) return file;
    return stdout;
}

}  // namespace

int main(int argc, char** argv)
{
    using kpi::store::jetread::Outcome;
    std::FILE* out = takeStdout();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (kpi::store::jetread::read(arguments, out)) {
    case Outcome::Read: return 0;
    case Outcome::Failed: return 2;
    case Outcome::NotWritten: return 3;
    }
    return 3;
}

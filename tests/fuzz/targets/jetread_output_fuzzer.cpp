// The program's parser of what kpi-jetread writes, on arbitrary bytes: it takes the output in
// whole or refuses it with one of the reader's errors; it never crashes, hangs or allocates far
// beyond the size of its input.
#include "jetread_checks.h"
#include "store/jet_reader.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray output(reinterpret_cast<const char*>(data), qsizetype(size));
    fuzz::checkParsed(output, fuzz::Outcome::Either);
    return 0;
}

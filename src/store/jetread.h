#pragma once
// kpi-jetread's reading: the tables of a Jet database, read with libmdb and written to a stream
// in the form of jetread_format.h. The reader program (jetread_main.cpp) and the fuzzer of the
// reader run it.
#include <cstdio>
#include <string>
#include <vector>

namespace kpi::store::jetread {

enum class Outcome {
    Read,        // everything was read and written, up to the end mark
    Failed,      // the file is missing, unreadable, no Jet file or damaged: the failure was written
    NotWritten,  // the stream could not be written
};

// arguments: the database file, then the tables wanted. Writes the catalog, then every table
// named that it holds (names ignore letter case), rows in stored order, to out.
Outcome read(const std::vector<std::string>& arguments, std::FILE* out);

}  // namespace kpi::store::jetread

#pragma once
// The workbook's shared string table (SST): each text a LABELSST cell shows, with its
// formatting runs and phonetic data, stored once. Read from the SST record and its CONTINUE
// records; written anew, with the EXTSST record that indexes it, from the strings in use.
#include "xls/record_stream.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <vector>

namespace kpi::xls {

struct SharedString {
    QString text;
    QByteArray runs;      // formatting runs, 4 bytes each: first character, font index
    QByteArray phonetic;  // the phonetic data block (ExtRst) as stored, empty when none

    friend bool operator==(const SharedString&, const SharedString&) = default;
};

size_t qHash(const SharedString& s, size_t seed = 0);

class StringTable {
public:
    // Throws the engine's refusal when the record is shorter than the strings it counts.
    static StringTable read(const Record& sst);

    std::uint32_t size() const { return std::uint32_t(strings_.size()); }
    const SharedString& at(std::uint32_t index) const { return strings_[index]; }
    // The index of the string, added at the end when the table does not hold it yet.
    std::uint32_t add(const SharedString& s);

    std::uint32_t totalReferences() const { return total_; }  // cstTotal as read

private:
    std::vector<SharedString> strings_;
    QHash<SharedString, std::uint32_t> index_;  // the first index of each string, made by the first add
    std::uint32_t total_ = 0;
};

// An SST record with its CONTINUE records, written from a list of strings, and where the
// EXTSST record's sets of strings start in it.
struct WrittenStrings {
    QByteArray records;
    struct SetStart {
        qsizetype offset;        // of the set's first string, from the SST record's start
        std::uint16_t inRecord;  // of that string from the start of the record it starts in
    };
    std::vector<SetStart> sets;
    std::uint16_t stringsPerSet = 8;
};

// total: how many LABELSST cells refer to the strings.
WrittenStrings writeStrings(const std::vector<const SharedString*>& strings, std::uint32_t total);
// The EXTSST record for the table written at stream position sstPosition.
QByteArray extSstRecord(const WrittenStrings& written, qsizetype sstPosition);

}  // namespace kpi::xls

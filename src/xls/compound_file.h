#pragma once
// The compound file ([MS-CFB]) that holds an Excel 97-2003 workbook: a tree of storages and
// streams kept in 512-byte (version 3) or 4096-byte (version 4) sectors. It is read whole into
// memory and written anew by our own writer: every storage and stream keeps its name, CLSID,
// state bits, times and bytes; only a stream the caller replaces changes.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <vector>

namespace kpi::xls {

struct CfbEntry {
    enum class Kind { Storage, Stream };
    Kind kind = Kind::Stream;
    QString name;  // at most 31 UTF-16 code units
    QByteArray clsid = QByteArray(16, '\0');
    std::uint32_t stateBits = 0;
    std::uint64_t created = 0;  // FILETIME, 100 ns since 1601
    std::uint64_t modified = 0;
    QByteArray data;                 // a stream's bytes
    std::vector<CfbEntry> children;  // a storage's entries, in the container's order of names
};

class CompoundFile {
public:
    // root: the root storage; version: 3 (512-byte sectors) or 4 (4096-byte sectors).
    explicit CompoundFile(CfbEntry root, int version = 3);

    // Throws Error with the reason when the bytes are no sound compound file: a chain that
    // loops or leaves the file, a directory that loops, a stream longer than its chain, a sector
    // size other than 512 or 4096. Nothing is repaired.
    static CompoundFile read(const QByteArray& file);
    // The same from a device open for reading at any position (a file): of the file only its
    // streams are held in memory. Throws Error also when the device fails to read.
    static CompoundFile read(QIODevice& file);
    // Where bytes of a stream lie in the file: `size` bytes from `offset`.
    struct Extent {
        qint64 offset = 0;
        qint64 size = 0;
    };
    // The same, but the stream at `unread` ("Workbook"), when it lies in sectors of its own, is
    // not read: its entry's bytes stay empty, and `extents` gets where they lie, in the stream's
    // order (its chain is checked as any other's). A stream short enough for the mini stream is
    // read as the others are, and extents left empty.
    static CompoundFile read(QIODevice& file, QStringView unread, std::vector<Extent>& extents);
    // The container in the version it was read in, with a directory tree of our own.
    QByteArray write() const;
    // The same written to the device, the streams from their own bytes (no copy of the whole
    // file in memory); false when the device took less than all of it.
    bool write(QIODevice& device) const;
    // The same with the stream at `path` written by `fill` in its place, `size` bytes, instead of
    // from its own bytes. Throws Error when the path names no stream or fill writes another size.
    using Fill = std::function<bool(QIODevice&)>;
    bool write(QIODevice& device, QStringView path, qsizetype size, const Fill& fill) const;

    const CfbEntry& root() const { return root_; }
    int version() const { return version_; }

    // A stream by its path from the root ("Workbook", "_VBA_PROJECT_CUR/VBA/dir"), names compared
    // as the container compares them; nullptr when there is no such stream.
    const QByteArray* stream(QStringView path) const;
    // Replaces the bytes of an existing stream; throws Error when the path names no stream.
    void replaceStream(QStringView path, QByteArray data);

private:
    struct Deferred {
        const CfbEntry* entry = nullptr;
        qsizetype size = 0;
        const Fill* fill = nullptr;
    };
    bool write(QIODevice& device, const Deferred& deferred) const;

    CfbEntry root_;
    int version_;
};

// The container's order of names: a shorter name first, names of one length by their code units
// in upper case. 0: the same name.
int compareNames(QStringView a, QStringView b);

}  // namespace kpi::xls

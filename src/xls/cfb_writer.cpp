// Writing a compound file: the FAT sectors first, then the DIFAT sectors, the directory, the
// mini FAT, the mini stream and the large streams, each chain in consecutive sectors, written
// in that order to the device. Each
// storage's entries form a balanced red-black tree sorted in the container's order of names.
#include "xls/bytes.h"
#include "xls/cfb_format.h"
#include "xls/compound_file.h"
#include "common/error.h"

#include <QBuffer>

#include <algorithm>

namespace kpi::xls {

using namespace cfb;

namespace {

struct FlatEntry {
    const CfbEntry* entry;
    std::uint32_t left = NoStream;
    std::uint32_t right = NoStream;
    std::uint32_t child = NoStream;
    int colour = Black;
    std::uint32_t start = EndOfChain;
    std::uint64_t size = 0;
};

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    return (a + b - 1) / b;
}

// The entries in directory order: the root, then each storage's entries together, storages
// taken breadth first. The tree of a storage of n entries is built by halving its sorted
// entries: every level but the deepest is full, so the nodes of the deepest level are red when
// it is not full and every path has the same number of black nodes.
class Directory {
public:
    explicit Directory(const CfbEntry& root)
    {
        entries_.push_back({&root});
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const CfbEntry& storage = *entries_[i].entry;
            if (storage.kind != CfbEntry::Kind::Storage || storage.children.empty()) continue;
            std::vector<const CfbEntry*> sorted;
            for (const CfbEntry& e : storage.children) sorted.push_back(&e);
            std::sort(sorted.begin(), sorted.end(),
                      [](const CfbEntry* a, const CfbEntry* b) { return compareNames(a->name, b->name) < 0; });
            const auto first = std::uint32_t(entries_.size());
            for (const CfbEntry* e : sorted) entries_.push_back({e});
            const auto n = std::uint32_t(sorted.size());
            int deepest = 0;
            while ((std::uint64_t(2) << deepest) <= n) ++deepest;  // floor(log2 n)
            const bool full = n + 1 == (std::uint64_t(1) << (deepest + 1));
            entries_[i].child = link(first, 0, n, 0, full ? -1 : deepest);
        }
    }

    std::vector<FlatEntry>& entries() { return entries_; }

private:
    // The subtree of the sorted entries [lo, hi) at `first`; returns its root's id.
    std::uint32_t link(std::uint32_t first, std::uint32_t lo, std::uint32_t hi, int depth, int redDepth)
    {
        if (lo >= hi) return NoStream;
        const std::uint32_t mid = lo + (hi - lo) / 2;
        FlatEntry& node = entries_[first + mid];
        node.colour = depth == redDepth ? Red : Black;
        const std::uint32_t left = link(first, lo, mid, depth + 1, redDepth);
        const std::uint32_t right = link(first, mid + 1, hi, depth + 1, redDepth);
        entries_[first + mid].left = left;
        entries_[first + mid].right = right;
        return first + mid;
    }

    std::vector<FlatEntry> entries_;
};

void putEntry(QByteArray& out, qsizetype at, const FlatEntry& f, bool isRoot)
{
    const CfbEntry& e = *f.entry;
    const qsizetype length = e.name.size();
    if (length > MaxNameLength)
        throw Error(err::Internal, QStringLiteral("Имя «%1» длиннее %2 знаков").arg(e.name).arg(MaxNameLength));
    for (qsizetype i = 0; i < length; ++i) put16(out, at + 2 * i, e.name[i].unicode());
    put16(out, at + entry::NameLength, std::uint16_t(2 * (length + 1)));
    out[at + entry::Type] = char(isRoot ? RootEntry : e.kind == CfbEntry::Kind::Storage ? StorageEntry : StreamEntry);
    out[at + entry::Colour] = char(f.colour);
    put32(out, at + entry::Left, f.left);
    put32(out, at + entry::Right, f.right);
    put32(out, at + entry::Child, f.child);
    for (int i = 0; i < 16; ++i) out[at + entry::Clsid + i] = i < e.clsid.size() ? e.clsid[i] : '\0';
    put32(out, at + entry::StateBits, e.stateBits);
    put64(out, at + entry::Created, e.created);
    put64(out, at + entry::Modified, e.modified);
    put32(out, at + entry::StartSector, f.start);
    put64(out, at + entry::Size, f.size);
}

void putFreeEntry(QByteArray& out, qsizetype at)
{
    put32(out, at + entry::Left, NoStream);
    put32(out, at + entry::Right, NoStream);
    put32(out, at + entry::Child, NoStream);
}

}  // namespace

bool CompoundFile::write(QIODevice& device) const
{
    return write(device, Deferred{});
}

bool CompoundFile::write(QIODevice& device, const Deferred& deferred) const
{
    const qsizetype sectorSize = version_ == 4 ? 4096 : 512;
    const std::uint64_t perFatSector = sectorSize / 4;
    Directory directory(root_);
    auto& entries = directory.entries();

    // Where each stream goes: into the mini stream when short, else into sectors of its own.
    std::uint64_t miniSectors = 0;
    std::uint64_t largeSectors = 0;
    for (FlatEntry& f : entries) {
        if (f.entry->kind != CfbEntry::Kind::Stream) continue;
        f.size = std::uint64_t(f.entry == deferred.entry ? deferred.size : f.entry->data.size());
        if (f.size == 0) continue;
        if (f.size < MiniStreamCutoff) {
            f.start = std::uint32_t(miniSectors);
            miniSectors += ceilDiv(f.size, MiniSectorSize);
        } else {
            f.start = std::uint32_t(largeSectors);  // relative to the first large stream sector, fixed below
            largeSectors += ceilDiv(f.size, sectorSize);
        }
    }
    const std::uint64_t miniStreamBytes = miniSectors * MiniSectorSize;
    const std::uint64_t directorySectors = ceilDiv(entries.size() * EntrySize, sectorSize);
    const std::uint64_t miniFatSectors = ceilDiv(miniSectors * 4, sectorSize);
    const std::uint64_t miniStreamSectors = ceilDiv(miniStreamBytes, sectorSize);
    const std::uint64_t dataSectors = directorySectors + miniFatSectors + miniStreamSectors + largeSectors;

    // The FAT covers every sector, its own and the DIFAT's among them.
    std::uint64_t fatSectors = 0;
    std::uint64_t difatSectors = 0;
    for (;;) {
        difatSectors = fatSectors > HeaderDifatEntries ? ceilDiv(fatSectors - HeaderDifatEntries, perFatSector - 1) : 0;
        const std::uint64_t needed = ceilDiv(dataSectors + fatSectors + difatSectors, perFatSector);
        if (needed <= fatSectors) break;
        fatSectors = needed;
    }
    const std::uint64_t firstDifat = fatSectors;
    const std::uint64_t firstDirectory = firstDifat + difatSectors;
    const std::uint64_t firstMiniFat = firstDirectory + directorySectors;
    const std::uint64_t firstMiniStream = firstMiniFat + miniFatSectors;
    const std::uint64_t firstLarge = firstMiniStream + miniStreamSectors;

    std::vector<std::uint32_t> fat(fatSectors * perFatSector, FreeSector);
    auto chainUp = [&fat](std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t s = first; s < first + count; ++s)
            fat[s] = s + 1 < first + count ? std::uint32_t(s + 1) : EndOfChain;
    };
    for (std::uint64_t s = 0; s < fatSectors; ++s) fat[s] = FatSector;
    for (std::uint64_t s = firstDifat; s < firstDirectory; ++s) fat[s] = DifatSector;
    chainUp(firstDirectory, directorySectors);
    chainUp(firstMiniFat, miniFatSectors);
    chainUp(firstMiniStream, miniStreamSectors);
    std::vector<std::uint32_t> miniFat(miniFatSectors * perFatSector, FreeSector);
    for (FlatEntry& f : entries) {
        if (f.entry->kind != CfbEntry::Kind::Stream || f.size == 0) continue;
        if (f.size < MiniStreamCutoff) {
            const std::uint64_t count = ceilDiv(f.size, MiniSectorSize);
            for (std::uint64_t s = f.start; s < f.start + count; ++s)
                miniFat[s] = s + 1 < f.start + count ? std::uint32_t(s + 1) : EndOfChain;
        } else {
            f.start += std::uint32_t(firstLarge);
            chainUp(f.start, ceilDiv(f.size, sectorSize));
        }
    }
    if (miniSectors > 0) {
        entries[0].start = std::uint32_t(firstMiniStream);
        entries[0].size = miniStreamBytes;
    }

    // The header and the sectors before the mini stream are laid out in memory; the mini stream
    // and the large streams go to the device from the streams' own bytes.
    QByteArray out(qsizetype(firstMiniStream + 1) * sectorSize, '\0');
    auto offset = [sectorSize](std::uint64_t sector) { return qsizetype(sector + 1) * sectorSize; };

    std::copy(Signature, Signature + 8, out.data());
    put16(out, header::MinorVersion, 0x003E);
    put16(out, header::MajorVersion, std::uint16_t(version_));
    put16(out, header::ByteOrder, 0xFFFE);
    put16(out, header::SectorShift, version_ == 4 ? 12 : 9);
    put16(out, header::MiniSectorShift, 6);
    put32(out, header::DirectorySectorCount, version_ == 4 ? std::uint32_t(directorySectors) : 0);
    put32(out, header::FatSectorCount, std::uint32_t(fatSectors));
    put32(out, header::FirstDirectorySector, std::uint32_t(firstDirectory));
    put32(out, header::MiniStreamCutoffSize, MiniStreamCutoff);
    put32(out, header::FirstMiniFatSector, miniFatSectors ? std::uint32_t(firstMiniFat) : EndOfChain);
    put32(out, header::MiniFatSectorCount, std::uint32_t(miniFatSectors));
    put32(out, header::FirstDifatSector, difatSectors ? std::uint32_t(firstDifat) : EndOfChain);
    put32(out, header::DifatSectorCount, std::uint32_t(difatSectors));
    for (int i = 0; i < HeaderDifatEntries; ++i)
        put32(out, header::Difat + 4 * i, std::uint64_t(i) < fatSectors ? std::uint32_t(i) : FreeSector);

    // The FAT sectors beyond the header's 109, listed in the DIFAT sectors.
    for (std::uint64_t d = 0; d < difatSectors; ++d) {
        const qsizetype at = offset(firstDifat + d);
        for (std::uint64_t i = 0; i + 1 < perFatSector; ++i) {
            const std::uint64_t fatSector = HeaderDifatEntries + d * (perFatSector - 1) + i;
            put32(out, at + qsizetype(4 * i), fatSector < fatSectors ? std::uint32_t(fatSector) : FreeSector);
        }
        put32(out, at + qsizetype(4 * (perFatSector - 1)),
              d + 1 < difatSectors ? std::uint32_t(firstDifat + d + 1) : EndOfChain);
    }
    for (std::size_t i = 0; i < fat.size(); ++i) put32(out, offset(0) + qsizetype(4 * i), fat[i]);
    for (std::size_t i = 0; i < miniFat.size(); ++i) put32(out, offset(firstMiniFat) + qsizetype(4 * i), miniFat[i]);

    const qsizetype directoryAt = offset(firstDirectory);
    for (std::size_t i = 0; i < entries.size(); ++i)
        putEntry(out, directoryAt + qsizetype(i) * EntrySize, entries[i], i == 0);
    for (std::uint64_t i = entries.size(); i < directorySectors * sectorSize / EntrySize; ++i)
        putFreeEntry(out, directoryAt + qsizetype(i) * EntrySize);

    if (device.write(out) != out.size()) return false;

    // Each stream padded to whole sectors: the short ones in the mini stream, in the order of
    // their first mini sectors, then the large ones in the order of their first sectors.
    const QByteArray zeros(sectorSize, '\0');
    auto put = [&device, &deferred](const FlatEntry& f) {
        if (f.entry != deferred.entry) return device.write(f.entry->data) == f.entry->data.size();
        const qint64 start = device.pos();
        if (!(*deferred.fill)(device)) return false;
        if (device.pos() - start != deferred.size)
            throw Error(err::Internal, QStringLiteral("Поток «%1» записан длиной %2 байт вместо %3")
                                           .arg(f.entry->name)
                                           .arg(device.pos() - start)
                                           .arg(deferred.size));
        return true;
    };
    auto pad = [&device, &zeros](std::uint64_t bytes, qsizetype unit) {
        const qsizetype rest = qsizetype((unit - bytes % unit) % unit);
        return device.write(zeros.constData(), rest) == rest;
    };
    for (const FlatEntry& f : entries)
        if (f.entry->kind == CfbEntry::Kind::Stream && f.size > 0 && f.size < MiniStreamCutoff)
            if (!put(f) || !pad(f.size, MiniSectorSize)) return false;
    if (!pad(miniStreamBytes, sectorSize)) return false;
    for (const FlatEntry& f : entries)
        if (f.entry->kind == CfbEntry::Kind::Stream && f.size >= MiniStreamCutoff)
            if (!put(f) || !pad(f.size, sectorSize)) return false;
    return true;
}

QByteArray CompoundFile::write() const
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    return out;
}

}  // namespace kpi::xls

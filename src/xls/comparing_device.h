#pragma once
// A device that compares the bytes written to it, as they come, with the bytes of a file at a
// stream's extents (CompoundFile::read with that stream left unread), reading the file a chunk
// at a time: neither side is held whole. A write that differs from the file, goes past the
// extents' end or finds the file unreadable takes nothing (-1), so that the writer stops there.
#include "xls/compound_file.h"

#include <QIODevice>

#include <vector>

namespace kpi::xls {

class ComparingDevice : public QIODevice {
public:
    // file: open for reading; it must stay so while the device is written. Opens the device
    // for writing.
    ComparingDevice(QIODevice& file, std::vector<CompoundFile::Extent> extents);

    // Whether every byte of the extents was written, each the same as the file's.
    bool allSame() const { return !differs_ && !unreadable_ && next_ == extents_.size(); }
    // Whether a write stopped because the file could not be read.
    bool unreadable() const { return unreadable_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    static constexpr qint64 Chunk = 1 << 20;

    QIODevice& file_;
    std::vector<CompoundFile::Extent> extents_;
    std::size_t next_ = 0;  // the extent the next byte written belongs to
    qint64 within_ = 0;     // how much of that extent is compared
    QByteArray chunk_;
    bool differs_ = false;
    bool unreadable_ = false;
};

}  // namespace kpi::xls

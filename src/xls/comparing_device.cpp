#include "xls/comparing_device.h"

#include <algorithm>
#include <cstring>

namespace kpi::xls {

ComparingDevice::ComparingDevice(QIODevice& file, std::vector<CompoundFile::Extent> extents)
    : file_(file), extents_(std::move(extents)), chunk_(Chunk, Qt::Uninitialized)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 ComparingDevice::writeData(const char* data, qint64 size)
{
    if (differs_ || unreadable_) return -1;
    for (qint64 done = 0; done < size;) {
        if (next_ == extents_.size()) {  // more than the file's stream holds
            differs_ = true;
            return -1;
        }
        const CompoundFile::Extent& extent = extents_[next_];
        const qint64 part = std::min({size - done, extent.size - within_, Chunk});
        if (!file_.seek(extent.offset + within_) || file_.read(chunk_.data(), part) != part) {
            unreadable_ = true;
            return -1;
        }
        if (std::memcmp(chunk_.constData(), data + done, std::size_t(part)) != 0) {
            differs_ = true;
            return -1;
        }
        done += part;
        within_ += part;
        if (within_ == extent.size) {
            ++next_;
            within_ = 0;
        }
    }
    return size;
}

}  // namespace kpi::xls

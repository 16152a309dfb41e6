// The compound file's tree: finding a stream by its path, the order of names.
#include "xls/compound_file.h"

#include "common/error.h"

#include <QList>
#include <algorithm>

namespace kpi::xls {

namespace {

// Goes down one level per name in the path and takes the first child whose name compares equal, so
// letter case does not matter. The result points into the tree under root and holds only until
// that tree changes.
const CfbEntry* find(const CfbEntry& root, QStringView path)
{
    const CfbEntry* at = &root;
    for (QStringView name : path.split(u'/')) {
        const auto& children = at->children;
        auto it = std::find_if(children.begin(), children.end(),
                               [&](const CfbEntry& e) { return compareNames(e.name, name) == 0; });
        if (it == children.end()) return nullptr;
        at = &*it;
    }
    return at;
}

}  // namespace

CompoundFile::CompoundFile(CfbEntry root, int version) : root_(std::move(root)), version_(version) {}

const QByteArray* CompoundFile::stream(QStringView path) const
{
    const CfbEntry* e = find(root_, path);
    return e && e->kind == CfbEntry::Kind::Stream ? &e->data : nullptr;
}

void CompoundFile::replaceStream(QStringView path, QByteArray data)
{
    // find works on const entries for both readers and this writer. The entry belongs to this
    // non-const object's own root_, so the cast may drop const.
    auto* e = const_cast<CfbEntry*>(find(root_, path));
    if (!e || e->kind != CfbEntry::Kind::Stream)
        throw Error(err::Internal, QStringLiteral("В книге нет потока «%1»").arg(path));
    e->data = std::move(data);
}

bool CompoundFile::write(QIODevice& device, QStringView path, qsizetype size, const Fill& fill) const
{
    const CfbEntry* e = find(root_, path);
    if (!e || e->kind != CfbEntry::Kind::Stream)
        throw Error(err::Internal, QStringLiteral("В книге нет потока «%1»").arg(path));
    return write(device, Deferred{e, size, &fill});
}

int compareNames(QStringView a, QStringView b)
{
    // Length decides before any letter is looked at: "Z" comes before "AA", though a dictionary
    // would put it after. Only names of equal length reach the loop, so b[i] stays in range.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char32_t x = QChar::toUpper(a[i].unicode());
        const char32_t y = QChar::toUpper(b[i].unicode());
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace kpi::xls

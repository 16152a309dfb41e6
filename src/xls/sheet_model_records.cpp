// The sheet records the model makes in place of those read (its view, filter and page
// settings): made records are kept by the model, and records_ views them as it views the
// records read.
#include "xls/sheet_model.h"

#include <algorithm>

namespace kpi::xls {

void SheetModel::spliceRecords(std::size_t first, std::size_t last, const std::vector<QByteArray>& made)
{
    std::vector<Record> records;
    for (const QByteArray& bytes : made) {
        madeRecords_.push_back(bytes);  // its data stays where it is when the vector grows
        records.emplace_back(QByteArrayView(madeRecords_.back()));
    }
    records_.erase(records_.begin() + qsizetype(first), records_.begin() + qsizetype(last));
    records_.insert(records_.begin() + qsizetype(first), records.begin(), records.end());
    // A block the model writes before records_[first] stays before the made records.
    for (std::size_t* at : {&cellTableAt_, &columnsAt_, &mergesAt_}) {
        if (*at <= first) continue;
        *at = *at >= last ? *at - (last - first) + made.size() : first + made.size();
    }
    changed_ = true;
}

std::vector<std::size_t> SheetModel::sheetRecords(std::uint16_t type) const
{
    std::vector<std::size_t> found;
    int depth = 0;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const std::uint16_t t = records_[i].type();
        depth += t == rt::Bof;
        if (depth == 1 && t == type) found.push_back(i);
        depth -= t == rt::Eof;
    }
    return found;
}

}  // namespace kpi::xls

#pragma once
// Rows inserted into or deleted from a sheet, and where that puts the rows a reference names, as
// Excel moves them: a row at or below an insertion goes down, a deleted row goes, the rows below
// a deletion come up. A range across the edited rows grows or shrinks; a range that ends on the
// sheet's last row (a whole column, say) keeps that end. An insertion pushes the rows at the end
// of the sheet off it: a range whose end only goes past the last row ends there, one whose first
// row goes too goes, as a range of deleted rows does.
#include <algorithm>
#include <cstdint>
#include <optional>

namespace kpi::xls {

struct RowSpan {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

struct RowEdit {
    static constexpr std::uint32_t LastRow = 65535;

    int sheet = 0;  // the edited sheet, from 0
    bool insert = true;
    std::uint32_t first = 0;  // the first row inserted or deleted
    std::uint32_t count = 0;

    std::uint32_t end() const { return first + count; }  // past the rows deleted
    bool deletes(std::uint32_t row) const { return !insert && row >= first && row < end(); }

    // Where row r goes (past LastRow when an insertion pushes it off the sheet); none when it
    // is deleted.
    std::optional<std::uint32_t> row(std::uint32_t r) const
    {
        if (insert) return r >= first ? r + count : r;
        if (r < first) return r;
        if (r >= end()) return r - count;
        return std::nullopt;
    }

    // Where the rows of a range go, on the sheet; none when all of them are deleted or pushed off.
    std::optional<RowSpan> rows(RowSpan span) const
    {
        const bool toTheEnd = span.last == LastRow;
        if (span.first == 0 && toTheEnd) return span;  // whole columns
        if (insert) {
            const std::uint32_t top = *row(span.first);
            if (top > LastRow) return std::nullopt;
            return RowSpan{top, toTheEnd ? LastRow : std::min(*row(span.last), LastRow)};
        }
        if (span.last < first) return span;
        if (span.first >= end()) return RowSpan{span.first - count, toTheEnd ? LastRow : span.last - count};
        if (span.first >= first && span.last < end()) return std::nullopt;
        return RowSpan{std::min(span.first, first), toTheEnd             ? LastRow
                                                    : span.last >= end() ? span.last - count
                                                                         : first - 1};
    }
};

}  // namespace kpi::xls

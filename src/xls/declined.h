#pragma once
// The engine declines a file it cannot read soundly, as a whole, with the reason; it never
// guesses at what a damaged file meant.
#include "common/error.h"

namespace kpi::xls {

inline Error declined(const QString& reason)
{
    return Error(err::SpreadsheetFailure, reason);
}

// A file whose structure contradicts itself or the format.
inline Error damaged(const QString& what)
{
    return declined(QStringLiteral("Книга повреждена: %1").arg(what));
}

}  // namespace kpi::xls

#pragma once
// A workbook file opened or read whole, before either implementation looks at it.
#include "common/error.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace kpi::workbook {

// The file at path, open for reading. kpi::Error 1004 "what: reason." when it is no file, empty,
// or cannot be opened (no access).
std::unique_ptr<QFile> openWorkbookFile(const QString& path, const QString& what);
// The bytes of the file at path; the same errors, and 1004 for an input or output error.
QByteArray readWorkbookBytes(const QString& path, const QString& what);
// The error of a workbook file that failed to read.
kpi::Error unreadableWorkbook(const QString& what);

}  // namespace kpi::workbook

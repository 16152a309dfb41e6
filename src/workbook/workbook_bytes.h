#pragma once
// A workbook file read whole, before either implementation looks at it.
#include <QByteArray>
#include <QString>

namespace kpi::workbook {

// The bytes of the file at path. kpi::Error 1004 "what: reason." when it is no file, empty, or
// cannot be read (no access, or an input or output error).
QByteArray readWorkbookBytes(const QString& path, const QString& what);

}  // namespace kpi::workbook

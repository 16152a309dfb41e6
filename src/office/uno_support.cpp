/*
 * Wraps UNO property access and turns file paths into the URLs that LibreOffice loads and stores
 * by.
 */
#include "office/uno_support.h"

#include "common/error.h"

#include <QFileInfo>
#include <osl/file.hxx>
#include <vector>

namespace kpi::workbook::uno {

Sequence<css::beans::PropertyValue> properties(const std::vector<std::pair<const char*, Any>>& values)
{
    std::vector<css::beans::PropertyValue> list;
    for (const auto& [name, value] : values) {
        css::beans::PropertyValue p;
        p.Name = ou(name);
        p.Value = value;
        list.push_back(p);
    }
    return Sequence<css::beans::PropertyValue>(list.data(), sal_Int32(list.size()));
}

void setProperty(const Reference<css::uno::XInterface>& object, const char* name, const Any& value)
{
    // An object without properties raises an exception here instead of being passed over silently.
    Reference<css::beans::XPropertySet> props(object, UNO_QUERY_THROW);
    props->setPropertyValue(ou(name), value);
}

rtl::OUString fileUrl(const QString& path)
{
    rtl::OUString url;
    // The URL conversion needs a full path, so a relative one is first resolved against the
    // current directory; the error still shows the path as given.
    QString absolute = QFileInfo(path).absoluteFilePath();
    if (osl::FileBase::getFileURLFromSystemPath(ou(absolute), url) != osl::FileBase::E_None)
        throw kpi::Error(kpi::err::PathFileAccess, QStringLiteral("Недопустимое имя файла: %1").arg(path));
    return url;
}

}  // namespace kpi::workbook::uno

#pragma once
// Small helpers for the UNO side of the workbook module. Private: only our .cpp files include it.
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

#include <QString>
#include <utility>
#include <vector>

namespace kpi::workbook::uno {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

inline rtl::OUString ou(const QString& s)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), s.size());
}
inline rtl::OUString ou(const char* ascii)
{
    return rtl::OUString::createFromAscii(ascii);
}
inline QString qs(const rtl::OUString& s)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(s.getStr()), s.getLength());
}

Sequence<css::beans::PropertyValue> properties(const std::vector<std::pair<const char*, Any>>& values);

// Sets one property of an object that has properties.
void setProperty(const Reference<css::uno::XInterface>& object, const char* name, const Any& value);

// The file URL of a path (made absolute); Cyrillic and spaces are encoded.
rtl::OUString fileUrl(const QString& path);

// LibreOffice's filter for Excel 97-2003 workbooks, the only format we read and write.
inline const char* const Excel97Filter = "MS Excel 97";

}  // namespace kpi::workbook::uno

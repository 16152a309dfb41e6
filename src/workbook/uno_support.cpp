#include "workbook/uno_support.h"

#include "common/error.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <osl/file.hxx>
#include <vector>

namespace kpi::workbook::uno {

Sequence<css::beans::PropertyValue> properties(std::initializer_list<std::pair<const char*, Any>> values)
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
    Reference<css::beans::XPropertySet> props(object, UNO_QUERY_THROW);
    props->setPropertyValue(ou(name), value);
}

rtl::OUString fileUrl(const QString& path)
{
    rtl::OUString url;
    QString absolute = QFileInfo(path).absoluteFilePath();
    if (osl::FileBase::getFileURLFromSystemPath(ou(absolute), url) != osl::FileBase::E_None)
        throw kpi::Error(kpi::err::PathFileAccess, QStringLiteral("Недопустимое имя файла: %1").arg(path));
    return url;
}

void fail(const QString& what, const css::uno::Exception& e, bool officeGone)
{
    // LibreOffice appends where in its sources the exception arose: of no use to our users.
    QString message = qs(e.Message).remove(QRegularExpression(QStringLiteral("\\s+at\\s+\\S+:\\d+\\s*$"))).trimmed();
    if (officeGone)
        message = QStringLiteral("LibreOffice завершил работу (%1)").arg(message);
    else if (message.isEmpty())
        message = QStringLiteral("LibreOffice не сообщил причину");
    throw kpi::Error(kpi::err::SpreadsheetFailure, QStringLiteral("%1: %2.").arg(what, message));
}

}  // namespace kpi::workbook::uno

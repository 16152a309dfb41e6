// The spreadsheet application of the program: our engine, with the private LibreOffice for the
// workbooks the engine declines.
#include "office/start_application.h"

#include "office/office_process.h"
#include "workbook/xls_application.h"

#include <QByteArray>

namespace kpi::workbook {

namespace {

bool libreOfficeForced()
{
    return qgetenv("KPI_SPREADSHEET") == "libreoffice";
}

}  // namespace

std::unique_ptr<Application> startApplicationWith(const QString& officeExecutable, const OfficeDeadlines& deadlines)
{
    if (libreOfficeForced()) return startOffice(officeExecutable, deadlines);
    return engineApplication([=] { return startOffice(officeExecutable, deadlines); });
}

std::unique_ptr<Application> startApplication()
{
    return startApplicationWith(OfficeProcess::defaultExecutable(), OfficeDeadlines());
}

}  // namespace kpi::workbook

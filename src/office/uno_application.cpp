// The spreadsheet application: a private LibreOffice reached over a UNO bridge.
#include "common/error.h"
#include "office/office_connection.h"
#include "office/start_application.h"
#include "workbook/spreadsheet.h"
#include "office/uno_open.h"

namespace kpi::workbook {
namespace {

using namespace uno;

class UnoApplication : public Application {
public:
    // When constructing office_ throws, no application object comes to exist and the exception
    // passes through startOffice to its caller.
    UnoApplication(const QString& executable, const OfficeDeadlines& deadlines) : office_(executable, deadlines) {}

    std::unique_ptr<Workbook> addWorkbook() override
    {
        checkRunning(QStringLiteral("Не удалось создать книгу"));
        return newWorkbook(office_.calls(), office_.desktop());
    }

    std::unique_ptr<Workbook> open(const QString& path) override
    {
        // Checked before openWorkbook reads the file, so once LibreOffice has ended even a damaged
        // file is reported as "already closed", not as damaged.
        checkRunning(QStringLiteral("Не удалось открыть книгу «%1»").arg(path));
        return openWorkbook(office_.calls(), office_.desktop(), path);
    }

    void quit() override { office_.quit(); }

private:
    // Throws with the caller's text in front, as in "Не удалось создать книгу: LibreOffice уже
    // закрыт." It tells only the state at this moment: LibreOffice may still end during the
    // operation that follows, which must handle that failure itself.
    void checkRunning(const QString& what) const
    {
        if (office_.ended())
            throw kpi::Error(kpi::err::SpreadsheetFailure, what + QStringLiteral(": LibreOffice уже закрыт."));
    }

    OfficeConnection office_;  // its destructor ends LibreOffice
};

}  // namespace

std::unique_ptr<Application> startOffice(const QString& officeExecutable, const OfficeDeadlines& deadlines)
{
    return std::make_unique<UnoApplication>(officeExecutable, deadlines);
}

}  // namespace kpi::workbook

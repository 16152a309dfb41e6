// Starts the private LibreOffice, opens a new workbook in it, says "ready" and waits to be
// killed: the watchdog test kills it with SIGKILL and checks that nothing of LibreOffice remains.
#include "office/office_process.h"
#include "office/start_application.h"

#include "common/error.h"

#include <cstdio>
#include <unistd.h>

int main()
{
    try {
        auto app = kpi::workbook::startOffice(kpi::workbook::OfficeProcess::defaultExecutable(), {});
        auto book = app->addWorkbook();
        book->firstSheet().setCell(1, 1, kpi::workbook::Cell::str(QStringLiteral("жив")));
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) pause();
    } catch (const kpi::Error& e) {
        std::fprintf(stderr, "%d %s\n", e.number(), e.what());
        return 1;
    }
}

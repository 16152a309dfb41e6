#pragma once
// A LibreOffice spreadsheet document as a Workbook. Private to the workbook module.
#include "workbook/office_calls.h"
#include "workbook/spreadsheet.h"
#include "workbook/uno_sheet.h"
#include "workbook/uno_support.h"

namespace kpi::workbook::uno {

class UnoWorkbook : public Workbook {
public:
    // document: a loaded spreadsheet document. kpi::Error 1004 when it is none.
    UnoWorkbook(std::shared_ptr<OfficeCalls> calls, Reference<css::uno::XInterface> document);
    ~UnoWorkbook() override;  // releases the document; it stays open

    Sheet& firstSheet() override;
    void save() override;
    void saveAs(const QString& path) override;
    void storeCopy(const QString& path) override;
    void close() override;

private:
    void prepareSave();
    void store(const QString& path, bool copy);

    std::shared_ptr<OfficeCalls> calls_;
    Reference<css::uno::XInterface> document_;
    std::unique_ptr<UnoSheet> first_;
};

}  // namespace kpi::workbook::uno

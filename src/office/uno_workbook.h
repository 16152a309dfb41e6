#pragma once
// A LibreOffice spreadsheet document as a Workbook. Private to the workbook module.
#include "workbook/column_widths.h"
#include "office/office_calls.h"
#include "workbook/spreadsheet.h"
#include "office/uno_sheet.h"
#include "office/uno_support.h"

namespace kpi::workbook::uno {

class UnoWorkbook : public Workbook {
public:
    // document: a loaded spreadsheet document. kpi::Error 1004 when it is none.
    UnoWorkbook(std::shared_ptr<OfficeCalls> calls, Reference<css::uno::XInterface> document);
    ~UnoWorkbook() override;  // releases the document; it stays open

    // The widths the file's COLINFO records give each sheet, which every save writes again as
    // they were read. The document is the file as LibreOffice loaded it.
    void keepColumnWidths(std::vector<std::vector<ColumnWidth>> widths);

    Sheet& firstSheet() override;
    void save() override;
    void saveAs(const QString& path) override;
    void storeCopy(const QString& path) override;
    void close() override;
    QString editedBy() const override;

private:
    void prepareSave();
    void store(const QString& path, bool copy);

    std::shared_ptr<OfficeCalls> calls_;
    Reference<css::uno::XInterface> document_;
    std::unique_ptr<UnoSheet> first_;
    std::vector<std::vector<ColumnWidth>> widths_;
    int charTwips_ = StandardCharTwips;  // of the document's default font
};

}  // namespace kpi::workbook::uno

#pragma once
// The workbook globals substream: the records from the first BOF to its EOF, and what the
// engine reads from them: the sheets (BOUNDSHEET), the defined names, the references to
// sheets that formulas use (SUPBOOK, EXTERNSHEET), the fonts, number formats and cell formats,
// the shared string table. Records are kept as read; on writing, the sheets' positions and
// the string table are computed, and the fonts, formats and XFs added since reading follow
// the last of their kind.
#include "xls/record_stream.h"
#include "xls/rows/formula_rows.h"
#include "xls/string_table.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kpi::xls {

struct SheetEntry {
    QString name;
    std::uint8_t state = 0;      // 0 visible, 1 hidden, 2 very hidden
    std::uint8_t kind = 0;       // 0 worksheet, 1 macro sheet, 2 chart, 6 VB module
    std::uint32_t position = 0;  // of the sheet's BOF in the stream, as read
};

struct DefinedName {
    QString name;  // a built-in name by its English name ("Print_Titles")
    bool builtin = false;
    std::uint16_t sheet = 0;  // 0: the workbook's; n: the n-th sheet's (from 1)
    QByteArray formula;       // its parsed formula (rgce)
};

// What a written string table gives the records that refer to it.
struct StringsPlan {
    bool keepAsRead = true;               // the SST and EXTSST records are written as read
    std::vector<std::uint32_t> newIndex;  // each string's index in the written table, Dropped for one unused
    std::uint32_t written = 0;            // the strings in the written table
    std::uint32_t total = 0;              // the LABELSST cells that refer to it
};

class Globals final : public SheetReferences {
public:
    // records: the globals substream, BOF to EOF. Throws the engine's refusal when a record
    // the engine reads is shorter than its fields or the string table is damaged.
    static Globals read(std::vector<Record> records);

    const std::vector<SheetEntry>& sheets() const { return sheets_; }
    const std::vector<DefinedName>& names() const { return names_; }
    // The names' formulas with their references moved by a row edit (formula_rows.h), each
    // written in its NAME record of the same size when the function returned is called. Throws
    // the engine's refusal with the reason; nothing changes then.
    std::function<void()> planNameMoves(const RowEdit& edit);
    // The same for the pivot caches' source ranges (rows/pivot_sources.h).
    std::function<void()> planPivotSourceMoves(const RowEdit& edit);
    // The sheet's BOUNDSHEET is written anew with the name; the caller checks it.
    void renameSheet(int sheet, const QString& name) { sheets_.at(std::size_t(sheet)).name = name; }
    // The sheet (from 0) becomes the active one, the only one selected: WINDOW1 is written so,
    // and the sheets written record for record lose their WINDOW2's selected and shown flags.
    void activateSheet(int sheet) { activeSheet_ = sheet; }
    std::optional<int> activatedSheet() const { return activeSheet_; }
    // The index of the EXTERNSHEET entry that names the sheet (from 0) of this workbook, for a
    // formula's 3-D reference. A workbook without sheet references and names gets the workbook's
    // own SUPBOOK and an EXTERNSHEET, written after the sheets; throws the engine's refusal for
    // one whose references lack the sheet.
    std::uint16_t sheetReference(int sheet);
    // A built-in name (code 0x07 Print_Titles, 0x0D _FilterDatabase, ...) of the sheet (from 0),
    // its parsed formula given, in a NAME record after the names read. names() lists it from
    // then on, and row edits move its references as they move those of the names read. Throws
    // the engine's refusal when the sheet has that name already.
    void addBuiltinName(std::uint8_t code, int sheet, bool hidden, const QByteArray& formula);
    // Whether the workbook has a drawing group (MSODRAWINGGROUP): drawings on its sheets.
    bool hasDrawingGroup() const;
    // The workbook's drawing group (an MSODRAWINGGROUP record) where it has none, written before
    // the string table.
    void addDrawingGroup(const QByteArray& record) { drawingGroup_ = record; }
    // The sheets (0-based, first to last) of this workbook that EXTERNSHEET entry `index` names;
    // none for another workbook's sheets or no sheet. Throws for an entry the workbook lacks.
    std::optional<std::pair<int, int>> sheetsOf(std::uint16_t index) const override;

    StringTable& strings() { return strings_; }
    const StringTable& strings() const { return strings_; }

    // The bodies of the FONT records by font index (index 4 does not exist in BIFF8), the
    // number formats (FORMAT), the XF records, as read and as added. Adding one throws the
    // engine's refusal when the workbook holds as many records of its kind as an .xls file can:
    // 510 FONT, 218 FORMAT, 4050 XF records. A new number format takes the first free
    // identifier from 164 on.
    std::size_t fontCount() const { return fonts_.size(); }
    std::optional<QByteArray> font(std::uint16_t index) const;
    std::uint16_t addFont(const QByteArray& body);
    std::optional<QString> formatCode(std::uint16_t index) const;  // from a FORMAT record
    std::uint16_t addFormat(const QString& code);
    const std::vector<std::pair<std::uint16_t, QString>>& formats() const { return formats_; }
    std::size_t xfCount() const { return xfs_.size(); }
    const QByteArray& xf(std::uint16_t index) const { return xfs_[index]; }
    std::uint16_t addXf(const QByteArray& body);
    // Whether fonts, formats or XFs were added since reading.
    bool grown() const { return addedFonts_ + addedFormats_ + addedXfs_ > 0; }

    // The substream with each sheet's BOUNDSHEET at the position given (in BOUNDSHEET order),
    // and the string table as planned: as read, or anew with its EXTSST.
    QByteArray write(const std::vector<std::uint32_t>& sheetPositions, const StringsPlan& strings) const;

private:
    std::vector<Record> records_;
    std::vector<SheetEntry> sheets_;
    std::vector<DefinedName> names_;
    std::vector<std::size_t> nameRecords_;         // each name's NAME record in records_; AddedName for one added
    std::map<std::size_t, QByteArray> rewritten_;  // records written anew, by index
    std::vector<bool> selfBooks_;                  // each SUPBOOK: whether it is this workbook
    struct SheetRange {
        std::uint16_t book, first, last;
    };
    std::vector<SheetRange> externSheets_;
    std::vector<QByteArray> fonts_;
    std::vector<std::pair<std::uint16_t, QString>> formats_;
    std::vector<QByteArray> xfs_;
    StringTable strings_;
    std::optional<std::size_t> lastFont_, lastFormat_, lastXf_, sst_, extSst_;
    int addedFonts_ = 0, addedFormats_ = 0, addedXfs_ = 0;
    std::optional<int> activeSheet_;
    bool linksAdded_ = false;  // the SUPBOOK and EXTERNSHEET records are made, not read
    static constexpr std::size_t AddedName = ~std::size_t(0);
    std::vector<std::pair<std::size_t, QByteArray>> addedNames_;  // the NAME records made, by the name's index
    QByteArray drawingGroup_;                                     // made, not read
    std::size_t linkTableEnd() const;  // the last of the BOUNDSHEET, COUNTRY, SUPBOOK, EXTERNSHEET and NAME records
    QByteArray nameBody(std::size_t k) const;  // name k's NAME record as it is written now, without its header
};

}  // namespace kpi::xls

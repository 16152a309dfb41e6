#pragma once
// An Excel 97-2003 workbook as the engine edits it: the globals and one substream per sheet,
// read from the records of the Workbook stream. A sheet nobody changed is written record for
// record; the first worksheet can be opened as a model of its cells and is then written anew
// from it once it changes. Every stream position in what is written is computed as it is laid
// out: each BOUNDSHEET's, the EXTSST's, each sheet's INDEX.
//
// The string table: as long as no cell of the model changed and no format was added, the SST
// and EXTSST records are written as read. Otherwise the table is written anew from the strings
// the cells use: the strings keep the order they had, the ones added since reading follow, and
// the strings no cell uses any more are left out. The LABELSST records of the sheets written
// record for record get the new index of their string (the same size, so nothing moves).
#include "xls/formulas/recalculation.h"
#include "xls/globals.h"
#include "xls/record_stream.h"
#include "xls/sheet_index.h"
#include "xls/sheet_model.h"

#include <memory>

namespace kpi::xls {

class LinkedFormulas;

class Workbook {
public:
    // Throws the engine's refusal with the reason: globals that are no globals substream, a
    // BOUNDSHEET that points where no sheet starts, a LABELSST that names no string, and
    // whatever the globals' own reading refuses.
    static Workbook read(RecordStream stream);
    // A new workbook of one empty worksheet, its records as Excel 97-2003 writes them for a new
    // book: Arial 10 as the default font, the built-in number formats and styles, the default
    // cell XF 15, an empty string table. Throws the refusal of renameSheet for the name.
    static Workbook blank(const QString& sheetName);
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // The Workbook stream. Before it is laid out, the results of the formulas that depend on
    // what changed are worked out anew (formulas/recalculation.h).
    QByteArray write();
    // The same in two steps, so that it can go straight into a file and be compared with what
    // the file holds: where everything lands, the stream's size among it, with the substreams
    // written anew; and then the stream to the device, false when the device took less than
    // all of it. A layout holds until the workbook changes.
    struct Layout {
        StringsPlan strings;
        QByteArray globals;                 // the globals substream as written
        SheetModel::Written modelled;       // the first sheet written anew, when its model changed
        std::vector<std::uint32_t> starts;  // where each substream after the globals starts
        qsizetype size = 0;                 // of the whole stream
    };
    Layout layout();
    bool write(const Layout& layout, QIODevice& out) const;

    Globals& globals() { return *globals_; }
    const Globals& globals() const { return *globals_; }
    const RecordStream& records() const { return stream_; }

    // The sheet (from 0) takes the name. Throws the engine's refusal for a name Excel refuses:
    // empty, over 31 characters, holding one of []:*?/\, starting or ending with an apostrophe,
    // or the name of another sheet (letter case ignored, as Excel compares them).
    void renameSheet(int sheet, const QString& name);

    // What the formula evaluator works on; the first sheet's model is read for it.
    formulas::WorkbookParts formulaParts();

    // The model of the first sheet, read when first asked for. Throws the engine's refusal when
    // the first sheet is no worksheet or holds a structure the model cannot carry exactly.
    SheetModel& firstSheet();

private:
    Workbook() = default;
    struct Substream {
        std::size_t first = 0;  // its BOF in the stream's records
        std::size_t end = 0;    // past its EOF
    };
    std::vector<Record> recordsOf(const Substream& s) const;
    // The UNCALCED record a copied sheet gets after its BOF once its formulas moved; empty when
    // they did not or it has one.
    QByteArray copiedUncalced(const Substream& s) const;
    // Where a copied sheet's DBCELL records and DEFCOLWIDTH land when it starts at `start`, the
    // INDEX made for as many DBCELLs; end: where the sheet ends.
    SheetIndex copiedLayout(const Substream& s, qsizetype start, qsizetype* end = nullptr) const;
    // The sheet record for record, appended to `out`.
    void writeCopied(const Substream& s, qsizetype start, const StringsPlan& strings, StreamSink& out) const;
    StringsPlan planStrings() const;
    bool modelChanged() const;

    RecordStream stream_;
    std::unique_ptr<Globals> globals_;         // held apart, so that the model's hold on it survives a move
    std::vector<Substream> substreams_;        // after the globals, in stream order
    std::vector<std::size_t> sheetSubstream_;  // each BOUNDSHEET's substream
    std::unique_ptr<SheetModel> model_;        // the first sheet's model, once asked for
    std::unique_ptr<LinkedFormulas> linked_;   // the other sheets' formulas, which its row edits move
    bool formulas_ = false;                    // the workbook holds formulas
};

}  // namespace kpi::xls

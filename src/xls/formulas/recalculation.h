#pragma once
// Formula results that stay true after the first sheet was edited: every formula of the
// workbook whose result can have changed (it refers to a cell written, moved or cleared, directly
// or through other formulas and names, on any sheet) is evaluated (formula_evaluator.h) and its
// FORMULA record given the result. A formula the evaluator cannot work out (a function or token
// it does not know, an array formula, a cycle, nesting too deep), and every formula that depends
// on one, keeps its stored result; so do the formulas that depend on nothing that changed, byte
// for byte. The sheets keep their request to be calculated again (UNCALCED) for those.
#include "xls/record_stream.h"

#include <cstddef>
#include <vector>

namespace kpi::xls {

class Globals;
class LinkedFormulas;
class SheetModel;

namespace formulas {

struct WorkbookParts {
    Globals& globals;
    SheetModel& first;       // the first sheet's model, which the program edited
    LinkedFormulas& linked;  // how the other sheets' records are written
    RecordList records;      // the Workbook stream's records
    // Each sheet's substream in records (BOUNDSHEET order), first record and past its last.
    std::vector<std::pair<std::size_t, std::size_t>> sheets;
};

struct Figures {
    std::size_t formulas = 0;        // formulas of the workbook's worksheets
    std::size_t evaluated = 0;       // worked out
    std::size_t equal = 0;           // of those, with the result they had stored
    std::size_t unknown = 0;         // left as stored: not worked out
    std::vector<QString> differing;  // "sheet!cell: stored → worked out", for checking
};

// Writes the new results of the formulas that depend on what changed on the first sheet.
Figures updateResults(WorkbookParts parts);
// Works out every formula it can and compares it with its stored result; writes nothing.
Figures checkStoredResults(WorkbookParts parts);

}  // namespace formulas
}  // namespace kpi::xls

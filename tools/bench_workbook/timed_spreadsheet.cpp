/*
 * Wraps the spreadsheet interface in forwarding objects that time the calls made through it.
 * startTimedApplication() wraps the started application; that wrapper wraps each workbook it hands
 * out, and a workbook wraps its first sheet. The wrappers all hold a reference to one CallTimes,
 * and a Span in a method adds to it when the method ends. Figures are kept by call name, not by
 * object, so the same call on two workbooks goes into one sum. The inner objects know nothing of
 * their wrappers, so calls they make among themselves are not timed apart and no time is counted
 * twice.
 */
#include "bench_workbook/timed_spreadsheet.h"

#include "office/start_application.h"
#include "bench_report/figures.h"

#include <algorithm>

namespace kpi::bench {

using namespace workbook;

// Looks the name up one by one, which is enough for the few dozen names used here. Calls open,
// cell, cell leave two entries: open with count 1, then cell with count 2 and both times summed.
void CallTimes::add(const QString& name, double seconds)
{
    auto it = std::find_if(calls_.begin(), calls_.end(), [&](const Calls& c) { return c.name == name; });
    // A new name goes in at the end, which keeps the order of first calls. The iterator must be
    // taken from insert(), since growing the vector invalidates the old one.
    if (it == calls_.end()) it = calls_.insert(it, Calls{name});
    ++it->count;
    it->seconds += seconds;
}

namespace {

// Adds the time from its making to its end to times, under name.
class Span {
public:
    Span(CallTimes& times, const char* name) : times_(times), name_(name) { timer_.start(); }
    // Runs after the method's return value is built, and also when the call throws, so a failed
    // call is counted too. The clock is read before add() starts, which keeps the search for the
    // name out of the figure.
    ~Span() { times_.add(QString::fromLatin1(name_), seconds(timer_)); }
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

private:
    CallTimes& times_;
    // Only the pointer is kept, so the text must outlive the Span; string literals do.
    const char* name_;
    QElapsedTimer timer_;
};

class TimedSheet : public Sheet {
public:
    TimedSheet(Sheet& inner, CallTimes& times) : inner_(inner), times_(times) {}
    void setName(const QString& name) override
    {
        Span s(times_, "setName");
        inner_.setName(name);
    }
    QString name() override
    {
        Span s(times_, "name");
        return inner_.name();
    }
    Cell cell(int row, int col) override
    {
        Span s(times_, "cell");
        return inner_.cell(row, col);
    }
    void setCell(int row, int col, const Cell& value) override
    {
        Span s(times_, "setCell");
        inner_.setCell(row, col, value);
    }
    std::vector<Cell> column(int col, int firstRow, int lastRow) override
    {
        Span s(times_, "column");
        return inner_.column(col, firstRow, lastRow);
    }
    // One call counts once however many cells it writes: a block of 40 rows adds 1 to the count,
    // not 40.
    void setBlock(int row, int firstCol, const std::vector<std::vector<Cell>>& rows) override
    {
        Span s(times_, "setBlock");
        inner_.setBlock(row, firstCol, rows);
    }
    int lastUsedRow() override
    {
        Span s(times_, "lastUsedRow");
        return inner_.lastUsedRow();
    }
    void insertRows(int row, int count) override
    {
        Span s(times_, "insertRows");
        inner_.insertRows(row, count);
    }
    void deleteRows(int row, int count) override
    {
        Span s(times_, "deleteRows");
        inner_.deleteRows(row, count);
    }
    void clearRows(int row, int count) override
    {
        Span s(times_, "clearRows");
        inner_.clearRows(row, count);
    }
    void merge(const Range& r) override
    {
        Span s(times_, "merge");
        inner_.merge(r);
    }
    void setColumnWidth(int col1, int col2, double characters) override
    {
        Span s(times_, "setColumnWidth");
        inner_.setColumnWidth(col1, col2, characters);
    }
    void setFill(const Range& r, int paletteIndex) override
    {
        Span s(times_, "setFill");
        inner_.setFill(r, paletteIndex);
    }
    void setBold(const Range& r) override
    {
        Span s(times_, "setBold");
        inner_.setBold(r);
    }
    void setBorder(const Range& r, Edge edge) override
    {
        Span s(times_, "setBorder");
        inner_.setBorder(r, edge);
    }
    void centerHorizontally(const Range& r) override
    {
        Span s(times_, "centerHorizontally");
        inner_.centerHorizontally(r);
    }
    void centerVertically(const Range& r) override
    {
        Span s(times_, "centerVertically");
        inner_.centerVertically(r);
    }
    void wrapText(const Range& r) override
    {
        Span s(times_, "wrapText");
        inner_.wrapText(r);
    }
    void autoFilter(const Range& r) override
    {
        Span s(times_, "autoFilter");
        inner_.autoFilter(r);
    }
    void freezePanes(int row, int col) override
    {
        Span s(times_, "freezePanes");
        inner_.freezePanes(row, col);
    }
    void selectCell(int row, int col) override
    {
        Span s(times_, "selectCell");
        inner_.selectCell(row, col);
    }
    void pageSetup(const PageSetup& setup) override
    {
        Span s(times_, "pageSetup");
        inner_.pageSetup(setup);
    }

private:
    Sheet& inner_;
    CallTimes& times_;
};

class TimedWorkbook : public Workbook {
public:
    TimedWorkbook(std::unique_ptr<Workbook> inner, CallTimes& times) : inner_(std::move(inner)), times_(times) {}
    // The inner workbook is ended in the body, while the Span lives. Left to the members' own
    // destruction, it would end after the Span and its time would be lost.
    ~TimedWorkbook() override
    {
        Span s(times_, "~Workbook");
        // The sheet's wrapper refers to a sheet obtained from the inner workbook, so it goes
        // first.
        sheet_.reset();
        inner_.reset();
    }
    Sheet& firstSheet() override
    {
        Span s(times_, "firstSheet");
        Sheet& inner = inner_->firstSheet();
        // The wrapper is made anew only when the inner workbook answers with another sheet. Until
        // then repeated calls return the same object, and references handed out earlier stay
        // valid.
        if (sheetInner_ != &inner) {
            sheet_ = std::make_unique<TimedSheet>(inner, times_);
            sheetInner_ = &inner;
        }
        return *sheet_;
    }
    void save() override
    {
        Span s(times_, "save");
        inner_->save();
    }
    void saveAs(const QString& path) override
    {
        Span s(times_, "saveAs");
        inner_->saveAs(path);
    }
    void storeCopy(const QString& path) override
    {
        Span s(times_, "storeCopy");
        inner_->storeCopy(path);
    }
    void close() override
    {
        Span s(times_, "close");
        inner_->close();
    }
    // Passed on without a Span, so it appears in no figure or sum.
    QString editedBy() const override { return inner_->editedBy(); }

private:
    std::unique_ptr<Workbook> inner_;
    CallTimes& times_;
    std::unique_ptr<TimedSheet> sheet_;
    Sheet* sheetInner_ = nullptr;  // the sheet that sheet_ times
};

class TimedApplication : public Application {
public:
    TimedApplication(std::unique_ptr<Application> inner, CallTimes& times) : inner_(std::move(inner)), times_(times) {}
    // Ends the inner application inside the Span, as ~TimedWorkbook does; quit() has an entry of
    // its own.
    ~TimedApplication() override
    {
        Span s(times_, "~Application");
        inner_.reset();
    }
    std::unique_ptr<Workbook> addWorkbook() override
    {
        Span s(times_, "addWorkbook");
        return std::make_unique<TimedWorkbook>(inner_->addWorkbook(), times_);
    }
    std::unique_ptr<Workbook> open(const QString& path) override
    {
        Span s(times_, "open");
        return std::make_unique<TimedWorkbook>(inner_->open(path), times_);
    }
    void quit() override
    {
        Span s(times_, "quit");
        inner_->quit();
    }

private:
    std::unique_ptr<Application> inner_;
    CallTimes& times_;
};

}  // namespace

// times must stay at its address until the application and its workbooks are destroyed, as their
// destructors still add to it.
std::unique_ptr<Application> startTimedApplication(CallTimes& times)
{
    Span s(times, "startApplication");
    return std::make_unique<TimedApplication>(startApplication(), times);
}

}  // namespace kpi::bench

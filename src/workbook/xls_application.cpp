#include "workbook/xls_application.h"

#include "common/error.h"
#include "workbook/workbook_bytes.h"
#include "workbook/xls_workbook.h"
#include "xls/declined.h"

#include <cstdio>
#include <functional>

namespace kpi::workbook {
namespace {

// A workbook that the engine declined, opened by LibreOffice: the refusal goes with it.
class DeclinedWorkbook : public Workbook {
public:
    DeclinedWorkbook(std::unique_ptr<Workbook> office, QString refusal)
        : office_(std::move(office)), refusal_(std::move(refusal))
    {
    }
    Sheet& firstSheet() override { return office_->firstSheet(); }
    void save() override { office_->save(); }
    void saveAs(const QString& path) override { office_->saveAs(path); }
    void storeCopy(const QString& path) override { office_->storeCopy(path); }
    void close() override { office_->close(); }
    QString editedBy() const override
    {
        return QStringLiteral("%1 (движок не взял книгу: %2)").arg(office_->editedBy(), refusal_);
    }

private:
    std::unique_ptr<Workbook> office_;
    QString refusal_;
};

class EngineApplication : public Application {
public:
    using StartOffice = std::function<std::unique_ptr<Application>()>;
    explicit EngineApplication(StartOffice startOffice) : startOffice_(std::move(startOffice)) {}

    std::unique_ptr<Workbook> addWorkbook() override
    {
        checkRunning(QStringLiteral("Не удалось создать книгу"));
        return std::make_unique<XlsWorkbook>(xls::EditableWorkbookFile::blank(QStringLiteral("Лист1")), QString());
    }

    std::unique_ptr<Workbook> open(const QString& path) override
    {
        const QString what = QStringLiteral("Не удалось открыть книгу «%1»").arg(path);
        checkRunning(what);
        const std::unique_ptr<QFile> opened = openWorkbookFile(path, what);
        QString declined;
        // Read from the file as it goes: only the streams are held, never the whole file.
        std::optional<xls::EditableWorkbookFile> file = readWithEngine(what, declined, [&] {
            xls::EditableWorkbookFile read = xls::EditableWorkbookFile::read(*opened);
            if (const std::optional<QString> refusal = read.workbook.firstSheet().rowEditRefusal())
                throw xls::declined(*refusal);
            return read;
        });
        if (file) return std::make_unique<XlsWorkbook>(std::move(*file), path);
        opened->close();
        std::fprintf(stderr, "%s\n",
                     qUtf8Printable(QStringLiteral("Книгу «%1» открывает LibreOffice: %2").arg(path, declined)));
        try {
            return std::make_unique<DeclinedWorkbook>(office().open(path), declined);
        } catch (const kpi::Error& e) {
            if (e.number() != kpi::err::CannotStartApplication) throw;
            throw kpi::Error(
                e.number(),
                QStringLiteral("%1: без LibreOffice эту книгу не открыть (%2). %3").arg(what, declined, e.text()));
        }
    }

    void quit() override
    {
        quit_ = true;
        if (office_) office_->quit();
    }

private:
    void checkRunning(const QString& what) const
    {
        if (quit_) throw kpi::Error(kpi::err::SpreadsheetFailure, what + QStringLiteral(": приложение уже закрыто."));
    }

    Application& office()
    {
        if (!office_) office_ = startOffice_();
        return *office_;
    }

    StartOffice startOffice_;
    std::unique_ptr<Application> office_;  // started for the first workbook the engine declines
    bool quit_ = false;
};

}  // namespace

std::unique_ptr<Application> engineApplication(std::function<std::unique_ptr<Application>()> startOffice)
{
    return std::make_unique<EngineApplication>(std::move(startOffice));
}

}  // namespace kpi::workbook

/*
 * Turns the end of a report run into one line of text and sends it to syslog. runProgram calls
 * journalLine with the run's summary, the error if there was one and the elapsed seconds, then
 * passes the result to writeToJournal. An error takes precedence over the ending recorded in the
 * summary.
 */
#include "app/run_journal.h"

#include <QDate>
#include <QStringList>
#include <cmath>
#include <syslog.h>

namespace kpi::app {

namespace {

using Ended = report::RunSummary::Ended;

QString outcome(const report::RunSummary& run, const Error* failure)
{
    if (failure) {
        QString text = failure->text();
        // Error texts may span lines; the journal entry must stay one.
        text.replace(u'\n', u' ');
        return QStringLiteral("Ошибка %1: %2").arg(failure->number()).arg(text);
    }
    switch (run.ended) {
    case Ended::Saved: return QStringLiteral("Формуляр сохранён: «%1»").arg(run.saved);
    case Ended::NoNewWorkbook:
        return QStringLiteral("Отчёт не сформирован: Формуляра нет, создать новый пользователь отказался");
    case Ended::SeveralWorkbooks:
        return QStringLiteral("Отчёт не сформирован: в папке несколько Формуляров, продолжать пользователь отказался");
    case Ended::StoppedByUser:
        return QStringLiteral("Отчёт не сформирован: пользователь закрыл программу, пока ждал закрытия таблиц");
    case Ended::NullReportDate: return QStringLiteral("Отчёт не сформирован: дата отчёта в базе данных пуста");
    case Ended::Unfinished: break;
    }
    return QStringLiteral("Отчёт прерван");
}

}  // namespace

QString journalLine(const report::RunSummary& run, const Error* failure, double seconds)
{
    QStringList parts{outcome(run, failure), QStringLiteral("папка «%1»").arg(run.folder)};
    // The date counts days from 30.12.1899 and its fraction is dropped: 45292.75 gives 01.01.2024.
    // Without a date the part is left out.
    if (run.reportDate) {
        // Whatever the desk's locale: the date as the planning program writes it.
        const QDate date = QDate(1899, 12, 30).addDays(qint64(std::floor(*run.reportDate)));
        parts << QStringLiteral("дата отчёта %1").arg(date.toString(QStringLiteral("dd.MM.yyyy")));
    }
    if (!run.workbook.isEmpty()) parts << QStringLiteral("книга «%1»").arg(run.workbook);
    if (!run.editedBy.isEmpty()) parts << QStringLiteral("правил её %1").arg(run.editedBy);
    parts << QStringLiteral("%1 с").arg(seconds, 0, 'f', 2);
    return parts.join(QStringLiteral("; "));
}

void writeToJournal(const QString& line, bool failure)
{
    openlog("kpi", LOG_PID, LOG_USER);
    // The line is passed as an argument, not as the format, so a percent sign in a path is written
    // as it stands.
    syslog(failure ? LOG_ERR : LOG_INFO, "%s", line.toUtf8().constData());
    closelog();
}

}  // namespace kpi::app

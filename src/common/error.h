#pragma once
// A failure that stops start-up or a report run: a number and a Russian text, shown by the
// one place that reports failures (the application's top level), then the program ends.
#include <QString>
#include <exception>
#include <string>

namespace kpi {

// The numbers follow the conventions our users know from the Windows programs of the suite.
namespace err {
constexpr int Overflow = 6;  // a number does not fit (rows beyond the sheet)
constexpr int OutOfMemory = 7;
constexpr int TypeMismatch = 13;  // a value does not convert (text that is no date or number)
constexpr int FileNotFound = 53;
constexpr int FileExists = 58;  // a different file already stands under the name to be written
constexpr int PermissionDenied = 70;
constexpr int PathFileAccess = 75;  // a file or folder cannot be written, read or renamed
constexpr int PathNotFound = 76;    // a folder named is not there, or is no folder
constexpr int DiskFull = 61;
constexpr int InvalidUseOfNull = 94;
constexpr int Internal = 51;                 // a failure of the program itself, outside the kinds above
constexpr int CannotStartApplication = 429;  // the spreadsheet application is missing or does not start
constexpr int SpreadsheetFailure = 1004;     // the spreadsheet application refused an operation
constexpr int NoCurrentRecord = 3021;
constexpr int DatabaseNotFound = 3024;
constexpr int DatabaseDamaged = 3049;  // the file is damaged or the reader failed on it
constexpr int TableNotFound = 3078;
constexpr int ItemNotFound = 3265;  // a field index beyond the table's columns
constexpr int NotADatabase = 3343;  // not a Jet database file
constexpr int ObjectClosed = 3420;  // a database used after Close (or never opened)
}  // namespace err

class Error : public std::exception {
public:
    Error(int number, QString text) : number_(number), text_(std::move(text)), what_(text_.toStdString()) {}
    int number() const noexcept { return number_; }
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int number_;
    QString text_;
    std::string what_;
};

}  // namespace kpi

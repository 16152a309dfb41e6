#pragma once
// What a report run needs of the main window.
#include <QString>

namespace kpi::report {

class RunWindow {
public:
    virtual ~RunWindow() = default;
    virtual QString folderText() const = 0;  // the workbook folder
    virtual void setFolderText(const QString& text) = 0;
    virtual void hideFolderList() = 0;  // the folder field shows again
    virtual void lock() = 0;            // the folder field, the list and both buttons disabled
};

}  // namespace kpi::report

// The record dump: names of the common BIFF8 record types and the fields of the records that
// say most about a workbook's layout and cells.
#include "xls/record_dump.h"

#include "xls/bytes.h"
#include "xls/rk_number.h"

#include <QHash>
#include <QLocale>
#include <QStringList>
#include <cstring>

namespace kpi::xls {

namespace {

const QHash<std::uint16_t, QString>& recordNames()
{
    // A grid of record numbers and names, read across.
    // clang-format off
    static const QHash<std::uint16_t, QString> names = {
        {0x0006, "FORMULA"},      {0x000A, "EOF"},          {0x000C, "CALCCOUNT"},      {0x000D, "CALCMODE"},
        {0x000E, "PRECISION"},    {0x000F, "REFMODE"},      {0x0010, "DELTA"},          {0x0011, "ITERATION"},
        {0x0012, "PROTECT"},      {0x0013, "PASSWORD"},     {0x0014, "HEADER"},         {0x0015, "FOOTER"},
        {0x0017, "EXTERNSHEET"},  {0x0018, "NAME"},         {0x0019, "WINDOWPROTECT"},  {0x001A, "VERTICALPAGEBREAKS"},
        {0x001B, "HORIZONTALPAGEBREAKS"}, {0x001C, "NOTE"}, {0x001D, "SELECTION"},      {0x0022, "DATEMODE"},
        {0x0023, "EXTERNNAME"},   {0x0026, "LEFTMARGIN"},   {0x0027, "RIGHTMARGIN"},    {0x0028, "TOPMARGIN"},
        {0x0029, "BOTTOMMARGIN"}, {0x002A, "PRINTHEADERS"}, {0x002B, "PRINTGRIDLINES"}, {0x002F, "FILEPASS"},
        {0x0031, "FONT"},         {0x003C, "CONTINUE"},     {0x003D, "WINDOW1"},        {0x0040, "BACKUP"},
        {0x0041, "PANE"},         {0x0042, "CODEPAGE"},     {0x004D, "PLS"},            {0x0055, "DEFCOLWIDTH"},
        {0x005C, "WRITEACCESS"},  {0x005D, "OBJ"},          {0x005E, "UNCALCED"},       {0x005F, "SAVERECALC"},
        {0x0063, "OBJPROTECT"},   {0x007D, "COLINFO"},      {0x0080, "GUTS"},           {0x0081, "WSBOOL"},
        {0x0082, "GRIDSET"},      {0x0083, "HCENTER"},      {0x0084, "VCENTER"},        {0x0085, "BOUNDSHEET"},
        {0x0086, "WRITEPROT"},    {0x008C, "COUNTRY"},      {0x008D, "HIDEOBJ"},        {0x0092, "PALETTE"},
        {0x0099, "STANDARDWIDTH"}, {0x009B, "FILTERMODE"},  {0x009C, "FNGROUPCOUNT"},   {0x009D, "AUTOFILTERINFO"},
        {0x009E, "AUTOFILTER"},   {0x00A0, "SCL"},          {0x00A1, "SETUP"},          {0x00BD, "MULRK"},
        {0x00BE, "MULBLANK"},     {0x00C1, "MMS"},          {0x00D6, "RSTRING"},        {0x00D7, "DBCELL"},
        {0x00DA, "BOOKBOOL"},     {0x00E0, "XF"},           {0x00E1, "INTERFACEHDR"},   {0x00E2, "INTERFACEEND"},
        {0x00E5, "MERGECELLS"},   {0x00E9, "BITMAP"},       {0x00EB, "MSODRAWINGGROUP"}, {0x00EC, "MSODRAWING"},
        {0x00ED, "MSODRAWINGSELECTION"}, {0x00EF, "PHONETICINFO"}, {0x00FC, "SST"},     {0x00FD, "LABELSST"},
        {0x00FF, "EXTSST"},       {0x0160, "USESELFS"},     {0x0161, "DSF"},            {0x01AE, "SUPBOOK"},
        {0x01AF, "PROT4REV"},     {0x01B0, "CONDFMT"},      {0x01B1, "CF"},             {0x01B2, "DVAL"},
        {0x01B6, "TXO"},          {0x01B7, "REFRESHALL"},   {0x01B8, "HLINK"},          {0x01BA, "CODENAME"},
        {0x01BC, "PROT4REVPASS"}, {0x01BE, "DV"},           {0x01C0, "EXCEL9FILE"},     {0x01C1, "RECALCID"},
        {0x0200, "DIMENSIONS"},   {0x0201, "BLANK"},        {0x0203, "NUMBER"},         {0x0204, "LABEL"},
        {0x0205, "BOOLERR"},      {0x0207, "STRING"},       {0x0208, "ROW"},            {0x020B, "INDEX"},
        {0x0221, "ARRAY"},        {0x0225, "DEFAULTROWHEIGHT"}, {0x0236, "TABLE"},      {0x023E, "WINDOW2"},
        {0x027E, "RK"},           {0x0293, "STYLE"},        {0x041E, "FORMAT"},         {0x04BC, "SHRFMLA"},
        {0x0800, "HLINKTOOLTIP"}, {0x0809, "BOF"},          {0x0812, "CONTINUEFRT"},    {0x0862, "SHEETEXT"},
        {0x0863, "BOOKEXT"},      {0x0867, "FEATHEADR"},    {0x0868, "FEAT"},           {0x087C, "XFCRC"},
        {0x087D, "XFEXT"},        {0x088C, "COMPAT12"},     {0x088E, "TABLESTYLES"},    {0x0892, "STYLEEXT"},
        {0x0896, "THEME"},        {0x089A, "MTRSETTINGS"},  {0x08A3, "FORCEFULLCALCULATION"},
    };
    // clang-format on
    return names;
}

QString number(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Row, column and XF index, the start of every cell record.
QString cell(QByteArrayView d)
{
    return QStringLiteral("%1 xf %2").arg(cellName(get16(d, 0), get16(d, 2))).arg(get16(d, 4));
}

QString bofFields(QByteArrayView d)
{
    static const QHash<std::uint16_t, QString> kinds = {
        {0x0005, "globals"}, {0x0006, "VB module"}, {0x0010, "worksheet"}, {0x0020, "chart"}, {0x0040, "macro sheet"}};
    const std::uint16_t kind = get16(d, 2);
    return QStringLiteral("version 0x%1 %2 build %3 year %4")
        .arg(get16(d, 0), 4, 16, QLatin1Char('0'))
        .arg(kinds.value(kind, QStringLiteral("0x%1").arg(kind, 4, 16, QLatin1Char('0'))))
        .arg(get16(d, 4))
        .arg(get16(d, 6));
}

QString boundSheetFields(QByteArrayView d)
{
    static const QHash<int, QString> kinds = {{0, "worksheet"}, {1, "macro sheet"}, {2, "chart"}, {6, "VB module"}};
    static const QStringList states = {"visible", "hidden", "very hidden", "state 3"};
    const int count = static_cast<unsigned char>(d[6]);
    const bool wide = d[7] & 1;
    QString name;
    for (int i = 0; i < count && 8 + (i + 1) * (wide ? 2 : 1) <= d.size(); ++i)
        name.append(wide ? QChar(get16(d, 8 + 2 * i)) : QChar(static_cast<unsigned char>(d[8 + i])));
    const int kind = static_cast<unsigned char>(d[5]);
    return QStringLiteral("position %1 %2 %3 name \"%4\"")
        .arg(get32(d, 0))
        .arg(kinds.value(kind, QStringLiteral("type %1").arg(kind)), states[d[4] & 3], name);
}

QString formulaFields(QByteArrayView d)
{
    QString result;
    if (get16(d, 12) != 0xFFFF) {
        result = number(getDouble(d, 6));
    } else {
        switch (static_cast<unsigned char>(d[6])) {
        case 0: result = QStringLiteral("text (in the STRING record)"); break;
        case 1: result = d[8] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); break;
        case 2:
            result = QStringLiteral("error 0x%1").arg(static_cast<unsigned char>(d[8]), 2, 16, QLatin1Char('0'));
            break;
        case 3: result = QStringLiteral("empty text"); break;
        default: result = QStringLiteral("result type %1").arg(static_cast<unsigned char>(d[6]));
        }
    }
    return QStringLiteral("%1 result %2 formula %3 bytes").arg(cell(d), result).arg(get16(d, 20));
}

// The fields of the records this dump understands, "" for the others and for records shorter
// than their fields.
QString fields(const Record& r)
{
    const QByteArrayView d = r.data();
    switch (r.type()) {
    case 0x0809: return d.size() >= 8 ? bofFields(d) : QString();
    case 0x0085: return d.size() >= 8 ? boundSheetFields(d) : QString();
    case 0x00FC:
        return d.size() >= 8 ? QStringLiteral("total %1 unique %2").arg(get32(d, 0)).arg(get32(d, 4)) : QString();
    case 0x0200:
        return d.size() >= 12 ? QStringLiteral("rows %1-%2 columns %3-%4 (first, past the last)")
                                    .arg(get32(d, 0))
                                    .arg(get32(d, 4))
                                    .arg(get16(d, 8))
                                    .arg(get16(d, 10))
                              : QString();
    case 0x0208:
        return d.size() >= 8 ? QStringLiteral("row %1 columns %2-%3 height %4")
                                   .arg(get16(d, 0) + 1)
                                   .arg(get16(d, 2))
                                   .arg(get16(d, 4))
                                   .arg(get16(d, 6) & 0x7FFF)
                             : QString();
    case 0x00FD: return d.size() >= 10 ? QStringLiteral("%1 string %2").arg(cell(d)).arg(get32(d, 6)) : QString();
    case 0x0203:
        return d.size() >= 14 ? QStringLiteral("%1 value %2").arg(cell(d), number(getDouble(d, 6))) : QString();
    case 0x027E:
        return d.size() >= 10 ? QStringLiteral("%1 value %2").arg(cell(d), number(rkValue(get32(d, 6)))) : QString();
    case 0x0006: return d.size() >= 22 ? formulaFields(d) : QString();
    default: return {};
    }
}

}  // namespace

QString recordName(std::uint16_t type)
{
    return recordNames().value(type, QStringLiteral("0x%1").arg(type, 4, 16, QLatin1Char('0')));
}

QString cellName(std::uint32_t row, std::uint32_t column)
{
    QString letters;
    for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

void dumpRecords(const RecordStream& stream, QTextStream& out)
{
    const auto& names = recordNames();
    auto line = [&](qsizetype offset, std::uint16_t type, qsizetype length, const QString& what) {
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(offset, 8)
                   .arg(type, 4, 16, QLatin1Char('0'))
                   .arg(names.value(type, QStringLiteral("?")), -20)
                   .arg(length, 5);
        if (!what.isEmpty()) out << "  " << what;
        out << '\n';
    };
    for (const Record& r : stream.records()) {
        qsizetype at = stream.offsetOf(r);
        line(at, r.type(), r.data().size(), fields(r));
        at += 4 + r.data().size();
        for (QByteArrayView c : r.continues()) {
            line(at, rt::Continue, c.size(), {});
            at += 4 + c.size();
        }
    }
    const QByteArrayView tail = stream.tail();
    if (!tail.isEmpty())
        out << QStringLiteral("%1 %2 bytes after the last EOF\n")
                   .arg(tail.data() - stream.records().front().bytes().data(), 8)
                   .arg(tail.size());
}

}  // namespace kpi::xls

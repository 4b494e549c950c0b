#include "platform/worksheet.h"

#include <xlsxwriter.h>

#include <QFileInfo>

#include <algorithm>

namespace platform {

namespace {

// Fill colour 35 of the default palette.
constexpr lxw_color_t kHeaderFill = 0xCCFFCC;

Status libFailed(lxw_error e) {
    return Status::fail(QStringLiteral("Помилка запису книги: ") +
                        QString::fromUtf8(lxw_strerror(e)));
}

double widthOf(const QString& s) { return std::min(100.0, double(s.size()) + 2); }

}  // namespace

QString sheetName(const QString& wanted) {
    QString n;
    for (const QChar c : wanted)
        if (!QStringView(u"[]:*?/\\").contains(c) && c.isPrint()) n += c;
    // A name may not begin or end with an apostrophe either.
    while (n.startsWith(u'\'')) n.remove(0, 1);
    while (n.endsWith(u'\'')) n.chop(1);
    n = n.trimmed().left(31).trimmed();
    return n.isEmpty() ? QStringLiteral("Аркуш1") : n;
}

Status writeWorksheet(const QString& path, const Worksheet& sheet,
                      const std::function<bool()>& stop) {
    const QByteArray file = path.toUtf8();
    lxw_workbook* wb = workbook_new(file.constData());
    if (!wb) return Status::fail(QStringLiteral("Неможливо створити файл ") + path);
    const QByteArray name =
        sheetName(sheet.name.isEmpty() ? QFileInfo(path).completeBaseName() : sheet.name).toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.constData());
    if (!ws) {
        lxw_workbook_free(wb);
        return Status::fail(QStringLiteral("Неможливо створити аркуш ") + QString::fromUtf8(name));
    }
    const int w = std::max<int>(1, int(sheet.headers.size()));

    lxw_format* title = workbook_add_format(wb);
    format_set_num_format(title, "@");
    format_set_align(title, LXW_ALIGN_CENTER);
    format_set_bold(title);
    format_set_font_size(title, 12);
    format_set_bg_color(title, kHeaderFill);
    format_set_bottom(title, LXW_BORDER_THICK);
    lxw_format* head = workbook_add_format(wb);
    format_set_num_format(head, "@");
    format_set_align(head, LXW_ALIGN_CENTER);
    format_set_align(head, LXW_ALIGN_VERTICAL_CENTER);
    format_set_bold(head);
    format_set_text_wrap(head);
    format_set_bg_color(head, kHeaderFill);
    format_set_bottom(head, LXW_BORDER_THICK);
    lxw_format* text = workbook_add_format(wb);
    format_set_num_format(text, "@");
    format_set_align(text, LXW_ALIGN_VERTICAL_CENTER);
    lxw_format* number = workbook_add_format(wb);
    format_set_num_format(number, "0.00");
    format_set_align(number, LXW_ALIGN_VERTICAL_CENTER);
    lxw_format* closing = workbook_add_format(wb);
    format_set_bottom(closing, LXW_BORDER_THICK);
    lxw_format* left = workbook_add_format(wb);
    format_set_align(left, LXW_ALIGN_LEFT);

    const QByteArray t = sheet.title.toUtf8();
    if (w > 1)
        worksheet_merge_range(ws, 0, 0, 0, lxw_col_t(w - 1), t.constData(), title);
    else
        worksheet_write_string(ws, 0, 0, t.constData(), title);

    std::vector<double> widths(size_t(w), 0);
    for (int c = 0; c < int(sheet.headers.size()); ++c) {
        worksheet_write_string(ws, 1, lxw_col_t(c), sheet.headers[c].toUtf8().constData(), head);
        // The header wraps at its words: its width shares the column's.
        const int words =
            std::max<qsizetype>(1, sheet.headers[c].split(u' ', Qt::SkipEmptyParts).size());
        widths[size_t(c)] = widthOf(sheet.headers[c]) / words;
    }
    lxw_row_t r = 2;
    for (const auto& row : sheet.rows) {
        if (stop && stop()) break;
        for (int c = 0; c < int(row.size()) && c < w; ++c) {
            const SheetCell& cell = row[size_t(c)];
            if (cell.isNumber) {
                worksheet_write_number(ws, r, lxw_col_t(c), cell.number, number);
                widths[size_t(c)] =
                    std::max(widths[size_t(c)], widthOf(QString::number(cell.number, 'f', 2)));
            } else {
                worksheet_write_string(ws, r, lxw_col_t(c), cell.text.toUtf8().constData(), text);
                widths[size_t(c)] = std::max(widths[size_t(c)], widthOf(cell.text));
            }
        }
        ++r;
    }
    // The closing rule, an empty merged row and the merged stamp.
    for (int c = 0; c < w; ++c) worksheet_write_blank(ws, r, lxw_col_t(c), closing);
    if (w > 1) {
        worksheet_merge_range(ws, r + 1, 0, r + 1, lxw_col_t(w - 1), "", nullptr);
        worksheet_merge_range(ws, r + 2, 0, r + 2, lxw_col_t(w - 1),
                              sheet.stamp.toUtf8().constData(), left);
    } else {
        worksheet_write_string(ws, r + 2, 0, sheet.stamp.toUtf8().constData(), left);
    }

    double total = 0;
    for (int c = 0; c < w; ++c) {
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[size_t(c)], nullptr);
        total += widths[size_t(c)];
    }
    worksheet_freeze_panes(ws, 2, 0);
    worksheet_center_horizontally(ws);
    worksheet_set_header(ws, "&R&P");
    if (total > 95) worksheet_set_landscape(ws);

    const lxw_error e = workbook_close(wb);
    return e == LXW_NO_ERROR ? Status::ok() : libFailed(e);
}

}  // namespace platform

/*
 * Moves window values between a live widget and its row in FormProps. Both directions go through
 * openTable, which builds whatever is missing on disk, and searchrecord, which finds the window's
 * row or appends one; loadset then reads that row and hands it to apply, while save takes the
 * values from current and replaces fields. Values is the common form on both paths, with the state
 * as 0, 1 or 2 and the colour packed into one integer. Each load or save opens the table afresh,
 * so no handle is kept between calls.
 */
#include "kernel/saveset.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include "platform/paths.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace kernel {

using platform::Status;

namespace {

const QString kTable = QStringLiteral("FormProps");

// Used only when the container lacks the table; an existing table keeps the structure it has. The
// names must match those that searchrecord, loadset and save pass as text.
xbase::TableSpec formProps() {
    using xbase::FieldType;
    xbase::TableSpec spec;
    spec.fields = {{QStringLiteral("FormPath"), FieldType::Memo},
                   {QStringLiteral("FormName"), FieldType::Memo},
                   {QStringLiteral("ObjectName"), FieldType::Memo},
                   {QStringLiteral("HEIGHT"), FieldType::Integer},
                   {QStringLiteral("WIDTH"), FieldType::Integer},
                   {QStringLiteral("TOP"), FieldType::Integer},
                   {QStringLiteral("LEFT"), FieldType::Integer},
                   {QStringLiteral("WINDOWSTATE"), FieldType::Integer},
                   {QStringLiteral("BACKCOLOR"), FieldType::Integer}};
    return spec;
}

// Red takes the lowest byte: the colour 255, 128, 0 gives 255 + 256 * 128 + 0 = 33023. Alpha is
// dropped.
int colourNumber(const QColor& c) { return c.red() + 256 * c.green() + 65536 * c.blue(); }

// Undoes colourNumber: for 33023 the low byte is 255, the next is 128 and the third is 0.
QColor colourOf(int n) { return QColor(n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF); }

// A column that cannot be read counts as 0 and does not stop the load; apply leaves the size alone
// when either side is 0.
int intOf(const xbase::Expected<xbase::Value>& v) { return v ? int(v->asNumber()) : 0; }

}  // namespace

saveset::saveset(QWidget* window, QString programFolder, QString formPath, QString formName)
    : window_(window),
      folder_(std::move(programFolder)),
      formPath_(std::move(formPath)),
      formName_(std::move(formName)) {}

saveset::Values saveset::current() const {
    Values v;
    // The QPointer becomes null once the widget is destroyed, and the answer is then all zeros.
    if (!window_) return v;
    v.height = window_->height();
    v.width = window_->width();
    v.top = window_->pos().y();
    v.left = window_->pos().x();
    v.windowstate = window_->isMaximized() ? 2 : window_->isMinimized() ? 1 : 0;
    v.backcolor = colourNumber(window_->palette().color(QPalette::Window));
    return v;
}

platform::Result<std::unique_ptr<xbase::Table>> saveset::openTable() {
    using R = platform::Result<std::unique_ptr<xbase::Table>>;
    const QString data = platform::resolvePath(QStringLiteral("DATA"), folder_);
    if (!QDir().mkpath(data)) return R::fail(QStringLiteral("Немає папки ") + data);
    const QString dbc = platform::resolvePath(QStringLiteral("DATA\\ScatterDB.dbc"), folder_);
    std::unique_ptr<xbase::Database> db;
    if (QFileInfo::exists(dbc)) {
        auto opened = xbase::Database::open(dbc, xbase::OpenMode::Shared);
        if (!opened) return R::fail(opened.message());
        db = std::move(*opened);
    } else {
        auto made = xbase::Database::create(dbc);
        if (!made) return R::fail(made.message());
        db = std::move(*made);
    }
    // Asked for an opened container as well as a new one, so a container that exists without the
    // table gains it here.
    if (!db->hasTable(kTable)) {
        auto made = db->createTable(kTable, formProps());
        if (!made) return R::fail(made.message());
    }
    auto table = db->openTable(kTable, xbase::OpenMode::Shared);
    if (!table) return R::fail(table.message());
    return std::move(*table);
}

platform::Result<uint32_t> saveset::searchrecord(xbase::Table& table) {
    using R = platform::Result<uint32_t>;
    // A linear scan in which the first match wins. Path and name are compared exactly, letter case
    // included, and a row whose key columns do not read is passed over.
    xbase::Reader r(table);
    while (r.next()) {
        const auto path = r.value(QStringLiteral("FormPath"));
        const auto name = r.value(QStringLiteral("FormName"));
        if (path && name && path->asText() == formPath_ && name->asText() == formName_)
            return r.recno();
    }
    // A new row starts with the window's present values, so a first loadset finds the window's own
    // geometry to apply.
    const Values v = current();
    auto added = table.append({{QStringLiteral("FormPath"), xbase::Value::text(formPath_)},
                               {QStringLiteral("FormName"), xbase::Value::text(formName_)},
                               {QStringLiteral("HEIGHT"), xbase::Value::number(v.height)},
                               {QStringLiteral("WIDTH"), xbase::Value::number(v.width)},
                               {QStringLiteral("TOP"), xbase::Value::number(v.top)},
                               {QStringLiteral("LEFT"), xbase::Value::number(v.left)},
                               {QStringLiteral("WINDOWSTATE"), xbase::Value::number(v.windowstate)},
                               {QStringLiteral("BACKCOLOR"), xbase::Value::number(v.backcolor)}});
    if (!added) return R::fail(added.message());
    return *added;
}

void saveset::apply(Values v) const {
    if (!window_) return;
    // Negative positions are pulled to the edge: a stored left of -8 becomes 0.
    v.top = std::max(0, v.top);
    v.left = std::max(0, v.left);
    // A size that would not fit is reduced: within the screen for a top-level window, else
    // within the application's first top-level window.
    QRect room;
    if (window_->isWindow()) {
        if (QScreen* s = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen())
            room = s->availableGeometry();
    } else {
        const QWidgetList tops = QApplication::topLevelWidgets();
        if (!tops.isEmpty()) room = tops.first()->rect();
    }
    // Equal minimum and maximum sizes mean a fixed-size window, which is not reduced. Otherwise,
    // with 1040 pixels of height available, a stored 1200 becomes 1040.
    if (room.isValid() && window_->minimumSize() != window_->maximumSize()) {
        v.height = std::min(v.height, room.height());
        v.width = std::min(v.width, room.width());
    }
    // Repainting is held back until the last line, so the move, resize and recolouring do not show
    // one by one.
    window_->setUpdatesEnabled(false);
    window_->move(v.left, v.top);
    if (v.width > 0 && v.height > 0) window_->resize(v.width, v.height);
    QPalette p = window_->palette();
    p.setColor(QPalette::Window, colourOf(v.backcolor));
    window_->setPalette(p);
    // Set after the geometry, so that the normal size and place are already given when the window
    // is maximised or minimised.
    if (v.windowstate == 2)
        window_->setWindowState(Qt::WindowMaximized);
    else if (v.windowstate == 1)
        window_->setWindowState(Qt::WindowMinimized);
    else
        window_->setWindowState(Qt::WindowNoState);
    window_->setUpdatesEnabled(true);
}

Status saveset::loadset() {
    auto table = openTable();
    if (!table) return Status::fail(table.message());
    auto row = searchrecord(**table);
    if (!row) return Status::fail(row.message());
    // searchrecord yields only a record number, so a second reader walks to that row; the check
    // after the loop catches a walk that ended before reaching it.
    xbase::Reader r(**table);
    while (r.next() && r.recno() != *row) {
    }
    if (r.recno() != *row) return Status::fail(QStringLiteral("Рядок вікна не прочитано."));
    Values v;
    v.height = intOf(r.value(QStringLiteral("HEIGHT")));
    v.width = intOf(r.value(QStringLiteral("WIDTH")));
    v.top = intOf(r.value(QStringLiteral("TOP")));
    v.left = intOf(r.value(QStringLiteral("LEFT")));
    v.windowstate = intOf(r.value(QStringLiteral("WINDOWSTATE")));
    v.backcolor = intOf(r.value(QStringLiteral("BACKCOLOR")));
    apply(v);
    return Status::ok();
}

Status saveset::save() {
    if (!window_) return Status::ok();
    auto table = openTable();
    if (!table) return Status::fail(table.message());
    auto row = searchrecord(**table);
    if (!row) return Status::fail(row.message());
    const Values v = current();
    const bool normal = v.windowstate != 2;
    // The order matters: the loop below counts on the state and the colour being the first two
    // entries, ahead of the four that describe the place.
    const std::pair<const char*, int> stored[] = {{"WINDOWSTATE", v.windowstate},
                                                  {"BACKCOLOR", v.backcolor},
                                                  {"HEIGHT", v.height},
                                                  {"WIDTH", v.width},
                                                  {"TOP", v.top},
                                                  {"LEFT", v.left}};
    xbase::FieldValues values;
    for (const auto& [name, number] : stored) {
        // True once two values are collected. A maximised window therefore stops with WINDOWSTATE
        // and BACKCOLOR, while a normal or minimised one writes six fields.
        const bool place = values.size() >= 2;
        if (place && !normal) break;
        values.emplace_back(QString::fromLatin1(name), xbase::Value::number(number));
    }
    return (*table)->replace(*row, values);
}

}  // namespace kernel

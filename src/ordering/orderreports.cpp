#include "ordering/orderreports.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

#include "ordering/ordertables.h"
#include "platform/desktop.h"
#include "platform/docx.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/uniquename.h"

namespace ordering {

namespace mb = platform::mb;

qint64 documentNumber(const QString& designation) {
    int end = designation.indexOf(u':');
    if (end < 0) end = designation.indexOf(u'-');
    const QString part = end < 0 ? designation : designation.left(end);
    QString digits;
    for (QChar c : part)
        if (c >= u'0' && c <= u'9') digits += c;
    return digits.left(18).toLongLong();
}

OrderReports::OrderReports(OrderBook& book, Decipher decipher, bool crcaption, bool crnameua)
    : book_(book), decipher_(std::move(decipher)), crcaption_(crcaption), crnameua_(crnameua) {}

int OrderReports::gather(ReportKind kind, const QDate& from, const QDate& to) {
    kind_ = kind;
    from_ = from;
    to_ = to;
    f01_.clear();
    f02_.clear();
    auto orders = book_.orders();
    if (!orders) return 0;
    QList<Order> inPeriod;
    for (const Order& o : *orders)
        if (o.datez.isValid() && o.datez >= from && o.datez <= to) inPeriod << o;
    if (kind == ReportKind::F02) {
        for (const Order& o : inPeriod)
            for (const StageRow& s : book_.stageRows(o.nzam))
                f02_ << F02Row{o.nzam, o.provider, s.stepproc, s.datestep, s.comm};
        return int(f02_.size());
    }
    QHash<QString, QString> types, statuses;
    if (auto t = book_.changeTypes())
        for (const ChangeType& c : *t) types.insert(c.id, c.name);
    if (auto t = book_.statuses())
        for (const OrderStatus& s : *t) statuses.insert(s.id, s.name);
    const auto docs = book_.documentTexts();
    for (const Order& o : inPeriod) {
        if (!statuses.contains(o.statezam)) continue;
        for (const Purchase& p : book_.purchases(o.nzam)) {
            const auto doc = docs.constFind(orderKey(p.iff));
            if (doc == docs.constEnd() || !types.contains(p.mdoc)) continue;
            F01Row r;
            r.caption = doc->caption;
            r.nameua = doc->nameua;
            r.az = p.az;
            r.nzam = o.nzam;
            r.txp = p.txp;
            r.txf = p.txf;
            r.datez = o.datez;
            r.nstat = types.value(p.mdoc);
            r.fstat = statuses.value(o.statezam);
            const QString caption = r.caption.asText().trimmed();
            r.num = documentNumber(crcaption_ && decipher_ ? decipher_(caption) : caption);
            f01_ << r;
        }
    }
    return int(f01_.size());
}

namespace {
QString copies(int n) { return n > 0 ? QString::number(n).rightJustified(5) : QString(); }
QString shortDate(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yy")); }
}  // namespace

QList<QStringList> OrderReports::f01Cells(F01Order order) const {
    QList<F01Row> rows = f01_;
    std::stable_sort(rows.begin(), rows.end(), [order](const F01Row& a, const F01Row& b) {
        switch (order) {
            case F01Order::Date:
                return a.datez < b.datez;
            case F01Order::Order:
                return a.nzam < b.nzam;
            default:
                return a.num < b.num;
        }
    });
    auto text = [this](const xbase::Value& v, bool crypted) {
        if (v.isNull()) return QStringLiteral(" ");
        const QString s = v.asText().trimmed();
        return crypted && decipher_ ? decipher_(s) : s;
    };
    QList<QStringList> out;
    for (int i = 0; i < rows.size(); ++i) {
        const F01Row& r = rows[i];
        QString az = r.az.trimmed();
        az = az.isEmpty() ? QStringLiteral(" ") : az.replace(u',', u'\r');
        out << QStringList{QString::number(i + 1),
                           text(r.caption, crcaption_),
                           text(r.nameua, crnameua_),
                           az,
                           r.nstat,
                           r.nzam.leftJustified(20) + QStringLiteral("від ") + shortDate(r.datez),
                           copies(r.txp),
                           copies(r.txf),
                           r.fstat};
    }
    return out;
}

QList<QStringList> OrderReports::f02Cells() const {
    QList<F02Row> rows = f02_;
    std::stable_sort(rows.begin(), rows.end(), [](const F02Row& a, const F02Row& b) {
        return a.nzam + a.nstep < b.nzam + b.nstep;
    });
    QList<QStringList> out;
    int orderNo = 0;
    for (const F02Row& r : rows) {
        const QString code = r.nzam.trimmed().left(1);
        const QString label = code + QLatin1Char('.') + r.nstep.trimmed();
        const QString stage = label + QStringLiteral(" - ") + book_.captionOf(label);
        const QString date = r.dstep.isValid() ? shortDate(r.dstep) : QStringLiteral("-");
        if (r.nstep.trimmed() == QLatin1String("1"))
            out << QStringList{QString::number(++orderNo),
                               book_.captionOf(code),
                               r.nzam.trimmed(),
                               r.prov.trimmed(),
                               stage,
                               date,
                               r.com};
        else
            out << QStringList{QStringLiteral(" "),
                               QStringLiteral(" "),
                               QStringLiteral(" "),
                               QStringLiteral(" "),
                               stage,
                               date,
                               r.com};
    }
    return out;
}

platform::Status OrderReports::write(const QString& templateFile, const QString& outFile,
                                     F01Order order) const {
    auto doc = platform::DocxDocument::open(templateFile);
    if (!doc) return doc.status();
    const auto cells = kind_ == ReportKind::F01 ? f01Cells(order) : f02Cells();
    if (auto s = doc->fillTable(0, 1, cells); !s) return s;
    if (auto s = doc->fillBookmark(QStringLiteral("datestart"),
                                   from_.toString(QStringLiteral("dd.MM.yyyy")));
        !s)
        return s;
    if (auto s = doc->fillBookmark(QStringLiteral("dateend"),
                                   to_.toString(QStringLiteral("dd.MM.yyyy")));
        !s)
        return s;
    return doc->save(outFile);
}

// ---- qreports

qreports::qreports(OrderBook& book, platform::Messages* messages, const QString& programFolder,
                   OrderReports::Decipher decipher, QWidget* parent)
    : QDialog(parent), book_(book), messages_(messages), program_(programFolder) {
    setObjectName(QStringLiteral("qreports"));
    setWindowTitle(QStringLiteral("Побудова звітів"));
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) &
                   ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    const bool crcaption =
        cryptionOf(book.folder(), QStringLiteral("docs_caption")) == QLatin1String("1");
    const bool crnameua =
        cryptionOf(book.folder(), QStringLiteral("docs_nameua")) == QLatin1String("1");
    reports_ = std::make_unique<OrderReports>(book, std::move(decipher), crcaption, crnameua);
    openDocument = [this](const QString& file) {
        if (messages_) platform::runfile(*messages_, nullptr, file);
    };
    // The one page of the window, under its caption.
    auto* outer = new QVBoxLayout(this);
    auto* page = new QGroupBox(QStringLiteral("Вибір звіту"), this);
    page->setObjectName(QStringLiteral("Page1"));
    outer->addWidget(page);
    auto* g = new QGridLayout(page);
    g->addWidget(new QLabel(QStringLiteral("Виберіть звіт:"), this), 0, 0);
    combo1 = new QComboBox(this);
    combo1->setObjectName(QStringLiteral("combo1"));
    combo1->addItems({QStringLiteral("F01. Звіт про замовлення документів"),
                      QStringLiteral("F02. Звіт про хід виконання замовлень")});
    g->addWidget(combo1, 0, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Дата початку"), this), 1, 0);
    datetime1 = new QDateEdit(QDate::currentDate(), this);
    datetime1->setObjectName(QStringLiteral("datetime1"));
    datetime1->setCalendarPopup(true);
    g->addWidget(datetime1, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Дата закінчення"), this), 2, 0);
    datetime2 = new QDateEdit(QDate::currentDate(), this);
    datetime2->setObjectName(QStringLiteral("datetime2"));
    datetime2->setCalendarPopup(true);
    g->addWidget(datetime2, 2, 1);
    sortLabel = new QLabel(QStringLiteral("Сортування"), this);
    g->addWidget(sortLabel, 3, 0);
    combo2 = new QComboBox(this);
    combo2->setObjectName(QStringLiteral("combo2"));
    combo2->addItems({QStringLiteral("Номер документа"), QStringLiteral("Дата замовлення"),
                      QStringLiteral("Номер замовлення")});
    g->addWidget(combo2, 3, 1);
    Label1 = new QLabel(QStringLiteral("Чекайте... Формується звіт"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->hide();
    g->addWidget(Label1, 4, 0, 1, 3);
    Command1 = new QPushButton(QStringLiteral("Далі"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("Скасувати"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    g->addWidget(Command1, 5, 1);
    g->addWidget(Command2, 5, 2);
    connect(combo1, &QComboBox::currentIndexChanged, this, [this](int i) {
        combo2->setVisible(i == 0);
        sortLabel->setVisible(i == 0);
        // Data gathered for the other report are never written into this one.
        step = 1;
        Command1->setText(QStringLiteral("Далі"));
        Command1->setEnabled(true);
    });
    connect(Command1, &QPushButton::clicked, this, [this] { step == 1 ? next() : print(); });
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
}

qreports::~qreports() = default;

void qreports::next() {
    const QDate from = datetime1->date(), to = datetime2->date();
    if (to < from) {
        if (messages_)
            messages_->tell(QStringLiteral("Неправильно введені дати"), mb::Ok,
                            QStringLiteral("Увага!"));
        return;
    }
    const bool f01 = combo1->currentIndex() == 0;
    const int n = reports_->gather(f01 ? ReportKind::F01 : ReportKind::F02, from, to);
    if (n == 0) {
        if (messages_)
            messages_->tell(QStringLiteral("За даною умовою відсутні дані"), mb::Ok,
                            QStringLiteral("Повідомлення"));
        reject();
        return;
    }
    const QString tail = QStringLiteral("\n\r\n\rДля продовження натисніть кнопку \"\"Друк\"\"");
    const QString text =
        f01 ? QStringLiteral("За даною умовою знайдені ") + QString::number(n).rightJustified(10) +
                  QStringLiteral(" документ.")
            : QStringLiteral("Знайдені замовлення подаються в порядку зростання номерів.");
    if (messages_) messages_->tell(text + tail, mb::Ok, QStringLiteral("Повідомлення"));
    step = 2;
    Command1->setText(QStringLiteral("Друк"));
    combo2->setVisible(f01);
    sortLabel->setVisible(f01);
}

void qreports::print() {
    Command1->setEnabled(false);
    Label1->show();
    const bool f01 = reports_->kind() == ReportKind::F01;
    const QString templ = platform::resolvePath(f01 ? QStringLiteral("Reports\\Q2_report1.docx")
                                                    : QStringLiteral("Reports\\Q2_report2.docx"),
                                                program_);
    if (!QFileInfo::exists(templ)) {
        if (messages_)
            messages_->tell(QStringLiteral("Не знайдено шаблон звіту"), mb::Ok, QString());
        Label1->hide();
        return;
    }
    const QString out =
        QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
            .filePath(QStringLiteral("zvit") + platform::uniqueName() + QStringLiteral(".docx"));
    const auto order = static_cast<F01Order>(std::max(0, combo2->currentIndex()));
    if (auto s = reports_->write(templ, out, order); !s) {
        if (messages_)
            messages_->tell(s.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
        Label1->hide();
        return;
    }
    written = out;
    Label1->hide();
    platform::openWrittenDocuments(messages_, {out}, openDocument);
    accept();
}

}  // namespace ordering

namespace ordering {

platform::Status writeReportTemplates(const QString& folder) {
    if (!QDir().mkpath(folder))
        return platform::Status::fail(QStringLiteral("Cannot make ") + folder);
    struct Report {
        const char* file;
        const char* title;
        QStringList headings;
        QList<int> widths;
    } reports[] = {
        {"Q2_report1.docx",
         "Звіт про замовлення документів",
         {QStringLiteral("№"), QStringLiteral("Позначення"), QStringLiteral("Назва"),
          QStringLiteral("Зміни, додатки"), QStringLiteral("Тип зміни"),
          QStringLiteral("Замовлення"), QStringLiteral("Папір"), QStringLiteral("Електр."),
          QStringLiteral("Стан")},
         {600, 2000, 4200, 1600, 1500, 2200, 800, 800, 1100}},
        {"Q2_report2.docx",
         "Звіт про хід виконання замовлень",
         {QStringLiteral("№"), QStringLiteral("Процес"), QStringLiteral("Номер замовлення"),
          QStringLiteral("Постачальник"), QStringLiteral("Етап"), QStringLiteral("Дата"),
          QStringLiteral("Примітка")},
         {600, 2400, 1800, 2000, 4000, 1200, 2800}},
    };
    for (const Report& r : reports) {
        auto doc = platform::DocxDocument::blank();
        doc.addParagraph(QString::fromUtf8(r.title), true, 14);
        doc.addParagraph(QList<platform::DocxDocument::Piece>{
            {QStringLiteral("Період: з "), QStringLiteral("datestart")},
            {QStringLiteral(" по "), QStringLiteral("dateend")}});
        doc.addParagraph(QString());
        QStringList model;
        for (int i = 0; i < r.headings.size(); ++i) model << QString();
        doc.addTable({r.headings, model}, true, r.widths);
        if (auto s = doc.save(QDir(folder).filePath(QString::fromLatin1(r.file))); !s) return s;
    }
    return platform::Status::ok();
}

}  // namespace ordering

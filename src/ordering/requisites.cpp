#include "ordering/requisites.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

#include "catalogue/settings.h"
#include "platform/text.h"
#include "xbase/table.h"

namespace ordering {

using platform::Status;
using xbase::FieldDef;
using xbase::FieldType;
using xbase::Value;

QList<QHash<QString, QString>> detailRecords(const QString& path) {
    QList<QHash<QString, QString>> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    QXmlStreamReader x(&f);
    int depth = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            ++depth;
            if (depth == 2) out.append(QHash<QString, QString>());
            if (depth == 3) {
                const QString name = x.name().toString().toLower();
                const QString text =
                    x.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                --depth;  // readElementText consumed the end element
                if (!out.last().contains(name)) out.last().insert(name, text);
            }
        } else if (x.isEndElement()) {
            --depth;
        }
    }
    return out;
}

QStringList invoiceWays() {
    return {QStringLiteral("пошта"), QStringLiteral("кур'єрська пошта"),
            QStringLiteral("самовивіз"), QStringLiteral("електронна пошта"),
            QStringLiteral("факс")};
}

QStringList goodsWays() {
    return {QStringLiteral("пошта"), QStringLiteral("кур'єрська пошта"),
            QStringLiteral("самовивіз")};
}

int wayPage(const QString& way) {
    const QString w = way.trimmed();
    if (w == u"пошта" || w == u"кур'єрська пошта") return 1;
    if (w == u"електронна пошта") return 2;
    if (w == u"факс") return 3;
    return 4;
}

QHash<QString, QString> namedValues(const RequisitesBoxes& b, const QString& nzam,
                                    const QString& customer) {
    QHash<QString, QString> v;
    v.insert(QStringLiteral("pubnzam"), nzam.trimmed());
    v.insert(QStringLiteral("padress"), b.padress.trimmed());
    v.insert(QStringLiteral("ptel"), b.ptel.trimmed());
    v.insert(QStringLiteral("pfax"), b.pfax.trimmed());
    v.insert(QStringLiteral("pemail"), b.pemail.trimmed());
    v.insert(QStringLiteral("pfone"), b.pfone.trimmed());
    v.insert(QStringLiteral("pkonpers"), b.pkonpers.trimmed());
    v.insert(QStringLiteral("pprym"), b.pprym.trimmed());
    v.insert(QStringLiteral("pklient"), customer.trimmed());
    const QString sor = b.invoiceWay.trimmed(), sop = b.goodsWay.trimmed();
    static const char* const kAddress[] = {"poblast", "prajon", "pmisto", "pindex", "pvul"};
    for (int i = 0; i < 5; ++i) {
        const QString n = QString::fromLatin1(kAddress[i]);
        v.insert(n + u'1', wayPage(sor) == 1 ? b.invoiceAddress.value(i).trimmed() : QString());
        v.insert(n + u'2', wayPage(sop) == 1 ? b.goodsAddress.value(i).trimmed() : QString());
    }
    v.insert(QStringLiteral("pemail1"), wayPage(sor) == 2 ? b.invoiceEmail.trimmed() : QString());
    v.insert(QStringLiteral("pfax1"), wayPage(sor) == 3 ? b.invoiceFax.trimmed() : QString());
    v.insert(QStringLiteral("sor"), sor);
    v.insert(QStringLiteral("sop"), sop);
    return v;
}

namespace {

FieldDef C(const char* name, int length) {
    return {QString::fromLatin1(name), FieldType::Character, length};
}
FieldDef N(const char* name, int length) {
    return {QString::fromLatin1(name), FieldType::Numeric, length};
}

xbase::TableSpec orderTableSpec() {
    xbase::TableSpec s;
    s.format = xbase::TableFormat::VisualFoxPro;
    s.fields = {
        N("tnp", 4),         C("tcaption", 200), C("tnameua", 238),
        N("txp", 2),         N("txf", 2),        C("typezm", 100),
        C("tzm", 200),       N("tks", 3),        {QStringLiteral("datez"), FieldType::DateTime},
        C("declarant", 250), C("misto", 50),     C("iff", 150),
        C("typezmid", 1),    C("nzam", 14)};
    return s;
}

}  // namespace

Status writeOrderTable(const QString& path, const QList<WorkRow>& rows,
                       const OrderTableSource& src) {
    if (QFile::exists(path) && !QFile::remove(path))
        return Status::fail(QStringLiteral("Cannot replace ") + path);
    auto t = xbase::Table::create(path, orderTableSpec());
    if (!t) return t.status();
    int number = 0;
    for (const WorkRow& r : rows) {
        if (!r.checked) continue;  // an unticked document is not ordered
        auto plain = [&](const QString& stored) {
            return src.decipher ? src.decipher(stored.trimmed()) : stored;
        };
        QString typezm, typezmid;
        for (const ChangeType& c : src.types)
            if (c.id.trimmed() == r.mdoc.trimmed()) {
                typezm = c.name;
                typezmid = c.id.trimmed();
                break;
            }
        const std::optional<double> kps =
            src.pageCount ? src.pageCount(r.iff.trimmed()) : std::nullopt;
        const double tks = kps ? r.txp * *kps + r.txf * *kps : 0;
        QString tzm = r.az;
        tzm.replace(u',', QStringLiteral(" \\line "));
        const std::vector<Value> values = {
            Value::number(++number),
            Value::text(plain(r.caption).left(200)),
            Value::text(plain(r.nameua).left(238)),
            Value::number(r.txp),
            Value::number(r.txf),
            Value::text(typezm.left(100)),
            Value::text(tzm.left(200)),
            Value::number(tks),
            Value::dateTime(src.now),
            Value::text(src.declarant.left(250)),
            Value::text(src.misto.left(50)),
            Value::text(r.iff.trimmed().left(150)),
            Value::text(typezmid.left(1)),
            Value::text(src.nzam.left(14)),
        };
        if (auto rec = (*t)->appendValues(values); !rec) return rec.status();
    }
    return Status::ok();
}

OrderMailSettings readOrderMailSettings(
    const QString& table, const std::function<std::optional<QString>(const QString&)>& unprotect) {
    OrderMailSettings s;
    s.server = QStringLiteral("smtp.example.net");
    s.mailbox = QStringLiteral("orders@example.net");
    s.login = QStringLiteral("orders");
    s.password = QString::fromLatin1(kDefaultOrderPassword);
    auto get = [&](const char* key) -> QString {
        auto v = catalogue::readSetting(table, QString::fromLatin1(key));
        return v && v->has_value() ? (*v)->trimmed() : QString();
    };
    if (QString v = get("OrderSMTP"); !v.isEmpty()) s.server = v;
    if (QString v = get("OrderPort"); !v.isEmpty()) s.port = v.toInt();
    if (QString v = get("OrderEmail"); !v.isEmpty()) s.mailbox = v;
    if (QString v = get("OrderLogin"); !v.isEmpty()) s.login = v;
    if (QString v = get("OrderPassword"); !v.isEmpty())
        if (std::optional<QString> clear = unprotect ? unprotect(v) : std::optional<QString>(v);
            clear && !clear->isEmpty())
            s.password = *clear;
    s.caFile = get("OrderCAFile");
    if (QString v = get("OrderSSL"); !v.isEmpty()) {
        const int n = int(v.toDouble());
        s.ssl = n == 0 || n == 1;
    }
    return s;
}

QStringList mailProgramArguments(const QString& to, const QString& subject,
                                 const QString& attachment) {
    // The address goes last after "--", so a mailbox text cannot be taken for an option.
    return {QStringLiteral("xdg-email"), QStringLiteral("--utf8"),
            QStringLiteral("--subject"), subject,
            QStringLiteral("--attach"),  attachment,
            QStringLiteral("--"),        to.trimmed()};
}

Status writeOrderTemplate(const QString& folder) {
    if (!QDir().mkpath(folder)) return Status::fail(QStringLiteral("Cannot make ") + folder);
    const QString body = QStringLiteral(
        "[<alias:drkzamov]\\par "
        "{\\b\\fs32 Замовлення [%S:m.pubnzam]}\\par\\par "
        "{\\b Постачальник:} [%S:m.padress], тел. [%S:m.ptel], факс [%S:m.pfax], "
        "[%S:m.pemail]\\par "
        "{\\b Замовник:} [%S:m.pklient]\\par "
        "Контактна особа: [%S:m.pkonpers], тел. [%S:m.pfone]\\par "
        "Спосіб одержання рахунку: [%S:m.sor] [%S:m.poblast1] [%S:m.prajon1] [%S:m.pmisto1] "
        "[%S:m.pindex1] [%S:m.pvul1] [%S:m.pemail1] [%S:m.pfax1]\\par "
        "Спосіб одержання продукції: [%S:m.sop] [%S:m.poblast2] [%S:m.prajon2] "
        "[%S:m.pmisto2] [%S:m.pindex2] [%S:m.pvul2]\\par "
        "Примітка: [%S:m.pprym]\\par\\par "
        "[<detal]\\par "
        "[tnp]. [tcaption] [tnameua]; паперових [txp], електронних [txf], сторінок "
        "[tks]; [typezm] [tzm]\\par [detal>]"
        "\\par Усього документів: [cnt:tnp], сторінок: [sum:tks]\\par "
        "[alias:drkzamov>]\\par ");
    const QByteArray header =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 Times New "
        "Roman;}}\n\\pard\\f0\\fs24 ";
    QSaveFile f(QDir(folder).filePath(QStringLiteral("zamov.sab")));
    if (!f.open(QIODevice::WriteOnly)) return Status::fail(f.errorString());
    f.write(header + platform::encode(body) + "}");
    if (!f.commit()) return Status::fail(f.errorString());
    return Status::ok();
}

}  // namespace ordering

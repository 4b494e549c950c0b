// The order requisites window: its named values, the order table, the mail settings, and a
// staged order taken through stage 3 by saving into a folder and by mailing to a loopback
// SMTP server.

#include "ordering/frmzamov.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "../ordering/rig.h"
#include "../platform/pymail.h"
#include "catalogue/settings.h"
#include "catalogue/settingsdialog.h"
#include "ordering/details.h"
#include "platform/archiver.h"
#include "platform/messages.h"
#include "platform/secret.h"
#include "testout.h"
#include "xbase/table.h"

using namespace ordering;
namespace answer = platform::answer;

namespace {

// Python's dbfread reads a table: one line per row, fields joined by "|".
QStringList dbfRows(const QString& path, const QString& fields) {
    // The script lower-cases the column names, so fields must be given in lower case, separated by
    // commas without spaces. Values pass through Python's str(), which is why a date with time is
    // compared as "2026-05-04 10:30:00".
    const QByteArray out = pymail::python(
        QStringLiteral("import dbfread,sys\n"
                       "for r in dbfread.DBF(sys.argv[1],encoding='cp1251'):\n"
                       "  r={k.lower():v for k,v in r.items()}\n"
                       "  print('|'.join(str(r[f]) for f in sys.argv[2].split(',')))\n"),
        {path, fields});
    // Dropping empty parts removes the piece after the last newline, so a table without rows gives
    // an empty list.
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

// The caption and the name are built from iff as given, so a trailing space in iff ends up in them
// too. The texts are decoded as UTF-8 because az is passed in Cyrillic.
WorkRow row(const char* iff, bool checked, int txp, int txf, const char* mdoc, const char* az) {
    WorkRow r;
    r.iff = QString::fromUtf8(iff);
    r.caption = QStringLiteral("ДСТУ ") + r.iff;
    r.nameua = QStringLiteral("Назва ") + r.iff;
    r.checked = checked;
    r.txp = txp;
    r.txf = txf;
    r.mdoc = QString::fromUtf8(mdoc);
    r.az = QString::fromUtf8(az);
    return r;
}

}  // namespace

// One set of boxes serves all the cases and only the two ways change between them, so a value that
// comes and goes does so because of the way. The spaces around some of the inputs must be gone
// from the results.
TEST(Requisites, NamedValuesFollowTheChosenWays) {
    RequisitesBoxes b;
    b.padress = QStringLiteral(" вул. Пушкінська, 5 ");
    b.pemail = QStringLiteral("zakaz@example.org ");
    b.pfone = QStringLiteral("(044) 123-45-67");
    b.invoiceAddress = {QStringLiteral("Київська"), QStringLiteral("Бучанський"),
                        QStringLiteral("Буча"), QStringLiteral("08292"),
                        QStringLiteral("Вокзальна, 1")};
    b.goodsAddress = b.invoiceAddress;
    b.invoiceEmail = QStringLiteral("rah@example.org");
    b.invoiceFax = QStringLiteral("0441234");
    // The four flags are expectations: whether the invoice address, the goods address, the invoice
    // e-mail and the invoice fax are to be filled in for this pair of ways.
    struct Case {
        const char* invoice;
        const char* goods;
        bool invoiceAddress, goodsAddress, email, fax;
    };
    // Post and courier both call for an address, collection in person for none. In the second case
    // the invoice goes by courier and the goods are collected, so the values ending in 1 are
    // filled and pvul2 stays empty.
    const Case cases[] = {
        {"пошта", "пошта", true, true, false, false},
        {"кур'єрська пошта", "самовивіз", true, false, false, false},
        {"самовивіз", "кур'єрська пошта", false, true, false, false},
        {"електронна пошта", "самовивіз", false, false, true, false},
        {"факс", "пошта", false, true, false, true},
    };
    for (const Case& c : cases) {
        // The added space must not keep the way from being recognised, and "sor" below is expected
        // without it.
        b.invoiceWay = QString::fromUtf8(c.invoice) + u' ';
        b.goodsWay = QString::fromUtf8(c.goods);
        const auto v = namedValues(b, QStringLiteral("z0000001"), QStringLiteral(" ТОВ Клієнт "));
        SCOPED_TRACE(c.invoice);
        EXPECT_EQ(v.value("pubnzam"), u"z0000001");
        EXPECT_EQ(v.value("padress"), u"вул. Пушкінська, 5");
        EXPECT_EQ(v.value("pemail"), u"zakaz@example.org");
        EXPECT_EQ(v.value("pfone"), u"(044) 123-45-67");  // as written
        EXPECT_EQ(v.value("pklient"), u"ТОВ Клієнт");
        EXPECT_EQ(v.value("sor"), QString::fromUtf8(c.invoice));
        EXPECT_EQ(v.value("sop"), QString::fromUtf8(c.goods));
        // Both addresses hold the same data, so the ending of the name, 1 for the invoice and 2
        // for the goods, is what tells the two blocks apart here.
        EXPECT_EQ(v.value("pmisto1"), c.invoiceAddress ? u"Буча" : u"");
        EXPECT_EQ(v.value("pindex1"), c.invoiceAddress ? u"08292" : u"");
        EXPECT_EQ(v.value("pvul2"), c.goodsAddress ? u"Вокзальна, 1" : u"");
        EXPECT_EQ(v.value("pemail1"), c.email ? u"rah@example.org" : u"");
        EXPECT_EQ(v.value("pfax1"), c.fax ? u"0441234" : u"");
        // value() gives an empty string for an absent name as well, so the checks above cannot
        // tell the two apart. The constant count shows that an unused way leaves its names in
        // place with empty values.
        EXPECT_EQ(v.size(), 23);
    }
}

// Writes the table from four work rows and reads it back with an independent reader. The unticked
// row x is left out and tnp counts the written rows without a gap, so a, n and missing get 1, 2
// and 3.
TEST(Requisites, OrderTableHoldsTheTickedRows) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drkzamov.dbf"));
    OrderTableSource src;
    // A row's mdoc is looked up here for typezm and typezmid: "2" gives Зміна and 2, while "9" has
    // no entry and leaves both columns empty.
    src.types = {{QStringLiteral("1"), QStringLiteral("Новий")},
                 {QStringLiteral("2"), QStringLiteral("Зміна")}};
    // The count is multiplied by the copies, txp plus txf, to give tks: for a that is 12 * (2 + 1)
    // = 36. A count of zero and no count at all both end as 0.
    src.pageCount = [](const QString& iff) -> std::optional<double> {
        if (iff == u"a") return 12;
        if (iff == u"n") return 0;  // a null count
        return std::nullopt;
    };
    // The star shows which text went through decipher: the caption did, iff did not. For "missing
    // " the result is "ДСТУ missing*", so the caption was trimmed before the call.
    src.decipher = [](const QString& s) { return s + QStringLiteral("*"); };
    src.declarant = QStringLiteral("ТОВ Клієнт");
    src.misto = QStringLiteral("Буча");
    src.nzam = QStringLiteral("z0000001");
    src.now = QDateTime(QDate(2026, 5, 4), QTime(10, 30, 0));
    // The commas in az become RTF line breaks, so "Зм.1,Зм.2," is read back as two parts, each
    // followed by \line.
    const QList<WorkRow> rows = {row("a", true, 2, 1, "2", "Зм.1,Зм.2,"),
                                 row("x", false, 1, 0, "1", ""), row("n", true, 3, 0, "9", ""),
                                 row("missing ", true, 1, 1, "1", "")};
    ASSERT_TRUE(writeOrderTable(path, rows, src));
    EXPECT_EQ(
        dbfRows(path, QStringLiteral("tnp,tcaption,txp,txf,typezm,typezmid,tzm,tks,iff,"
                                     "declarant,misto,nzam,datez"))
            .join(u'\n')
            .toStdString(),
        (QStringList{"1|ДСТУ a*|2|1|Зміна|2|Зм.1 \\line Зм.2 \\line|36|a|ТОВ Клієнт|Буча|z0000001|"
                     "2026-05-04 10:30:00",
                     "2|ДСТУ n*|3|0||||0|n|ТОВ Клієнт|Буча|z0000001|2026-05-04 10:30:00",
                     "3|ДСТУ missing*|1|1|Новий|1||0|missing|ТОВ Клієнт|Буча|z0000001|"
                     "2026-05-04 10:30:00"})
            .join(u'\n')
            .toStdString());
    // Written again from an empty list: the table is made anew, without rows.
    ASSERT_TRUE(writeOrderTable(path, {}, src));
    EXPECT_TRUE(dbfRows(path, QStringLiteral("tnp")).isEmpty());
}

// Starts from the default table and overwrites one setting after another, so later reads see the
// values written before them.
TEST(Requisites, MailSettingsAndTheirDefaults) {
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("settings.dbf"));
    ASSERT_TRUE(catalogue::writeDefaultSettingsTable(table));
    platform::UserSecret secret(dir.filePath(QStringLiteral("config")));
    // Holds secret by reference, so secret has to live as long as the function is used. The
    // protected password below can be read back because the same object protected it.
    auto unprotect = [&secret](const QString& v) { return secret.unprotect(v); };

    OrderMailSettings s = readOrderMailSettings(table, unprotect);
    EXPECT_EQ(s.port, 465);
    EXPECT_TRUE(s.ssl);
    EXPECT_EQ(s.password, QString::fromLatin1(kDefaultOrderPassword));
    EXPECT_FALSE(s.server.isEmpty());

    struct Case {
        const char* ssl;
        bool viaSsl;
    };
    // Only "2" turns SSL off; an empty value and "0" count as on, the same as "1".
    for (const Case c : {Case{"0", true}, Case{"", true}, Case{"1", true}, Case{"2", false}}) {
        ASSERT_TRUE(
            catalogue::writeSetting(table, QStringLiteral("OrderSSL"), QString::fromLatin1(c.ssl)));
        EXPECT_EQ(readOrderMailSettings(table, unprotect).ssl, c.viaSsl) << c.ssl;
    }
    ASSERT_TRUE(
        catalogue::writeSetting(table, QStringLiteral("OrderSMTP"), QStringLiteral("mail.local")));
    ASSERT_TRUE(
        catalogue::writeSetting(table, QStringLiteral("OrderPort"), QStringLiteral("2525")));
    // An older table holds the password in clear; a newer one protected.
    ASSERT_TRUE(
        catalogue::writeSetting(table, QStringLiteral("OrderPassword"), QStringLiteral("old")));
    s = readOrderMailSettings(table, unprotect);
    EXPECT_EQ(s.server, u"mail.local");
    EXPECT_EQ(s.port, 2525);
    EXPECT_EQ(s.password, u"old");
    // The inequality matters: if protect returned its input, reading the password back would
    // succeed without showing that anything was unprotected.
    const QString stored = *secret.protect(QStringLiteral("нове"));
    EXPECT_NE(stored, u"нове");
    ASSERT_TRUE(catalogue::writeSetting(table, QStringLiteral("OrderPassword"), stored));
    EXPECT_EQ(readOrderMailSettings(table, unprotect).password, u"нове");
}

// The address is trimmed and placed after "--", which ends the options, so one that begins with
// dashes is still taken as an address. The positions are relied on by the Stage3 test of a failed
// mailing: 3 is the subject, 5 the archive, 7 the address.
TEST(Requisites, MailProgramHandOver) {
    EXPECT_EQ(mailProgramArguments(QStringLiteral(" --evil@example.org"),
                                   QStringLiteral("Form_Zam from"), QStringLiteral("/p/zm_1.zip")),
              (QStringList{"xdg-email", "--utf8", "--subject", "Form_Zam from", "--attach",
                           "/p/zm_1.zip", "--", "--evil@example.org"}));
}

namespace {

// A program folder with the order template, the details files and a settings table, over a
// sample database with the order tables; an order at stage 3 with three documents, one
// unticked.
class Stage3 : public ::testing::Test {
  protected:
    // Everything the later stages read has to be in place here: the template, both details files,
    // the settings table, the open book and the marked documents. A test changes settings or
    // removes the template afterwards, before it calls runToStage3.
    void SetUp() override {
        ASSERT_TRUE(writeOrderTemplate(rig_.prog + QStringLiteral("/Reports")));
        QDir(rig_.prog).mkpath(QStringLiteral("htm"));
        // The supplier's side: the c4 value is what the window shows in pemail and where the
        // letter is sent.
        writeFile(QStringLiteral("htm/TarveskData.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data>"
                  "<r><a1>x</a1></r><r><b2>вул. Постачальна, 7</b2></r>"
                  "<r><c2>044 000-00-01</c2><c3>044 000-00-02</c3><c4>supplier@example.org</c4></r>"
                  "</data>");
        // The customer's side: phone appears in pfone and town in the misto column. The braces in
        // the name are deliberate, because they delimit groups in RTF and must be escaped in the
        // document but stay as they are in the table and the subject.
        writeFile(
            QStringLiteral("htm/UserData.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data>"
            "<r><name>ТОВ Клієнт {1}</name><phone>(044) 12-34</phone><contperson>Іван</contperson>"
            "<email>client@example.org</email><fax>044</fax></r>"
            "<r><admarea>Київська</admarea><region>Бучанський</region><town>Буча</town>"
            "<postindex>08292</postindex><streethouse>Вокзальна, 1</streethouse></r></data>");
        QDir(rig_.prog).mkpath(QStringLiteral("data"));
        settings_ = rig_.prog + QStringLiteral("/data/settings.dbf");
        ASSERT_TRUE(catalogue::writeDefaultSettingsTable(settings_));

        book_ = std::move(*OrderBook::open(rig_.db));
        auto t =
            xbase::Table::open(rig_.db + QStringLiteral("/docs.dbf"), xbase::OpenMode::ReadOnly);
        xbase::Reader r(**t);
        // Takes the first three rows of the sample table in their stored order; runToStage3
        // expects exactly three. The id is trimmed because tests compare it with the iff column
        // read back from the archive.
        while (r.next() && marked_.size() < 3) {
            MarkedDocument d;
            d.checked = true;
            d.id = r.value(QStringLiteral("iff"))->asText().trimmed();
            d.caption = r.value(QStringLiteral("caption"))->asText();
            d.nameua = r.value(QStringLiteral("nameua"))->asText();
            marked_ << d;
        }
    }
    // The ASSERT leaves only this helper, so SetUp goes on after a failure here, though the test
    // is still marked as failed. The text is written up to its terminating zero.
    void writeFile(const QString& name, const char* text) {
        QFile f(rig_.prog + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Stages 1 and 2, then stage 3 with the window driven by drive.
    QString runToStage3(std::function<void(frmzamov&)> drive) {
        // Stands in for the program's way of opening the window: StagedOrder calls it during stage
        // 3, and it shows the window and hands it to the callback. No event loop is started and
        // the window is destroyed when the callback returns, so clicks have to do their work
        // synchronously.
        struct Driver : OrderRequisites {
            RequisitesServices services;
            // The method below has the same name as the window class and hides it inside this
            // struct, hence the ordering:: in front of the type.
            std::function<void(ordering::frmzamov&)> drive;
            void frmzamov(const RequisitesCall& call) override {
                ordering::frmzamov w(call, services);
                w.show();
                drive(w);
            }
        } driver;
        // The services are built anew for each run, so sslPort_ must be set before runToStage3 is
        // called.
        driver.services = services();
        driver.drive = std::move(drive);
        StagedOrder::Setup setup{QString(), rig_.prog, rig_.db + QStringLiteral("/sample.dbc"),
                                 QStringLiteral("ТОВ Клієнт")};
        StagedOrder s(*book_, &messages_, &driver, marked_, setup);
        s.chooseProcess(1);
        // chooseStage takes a position in the list, not a stage number, so the number is looked up
        // first. A number that is not in the list selects nothing.
        auto stage = [&s](int n) {
            for (int i = 0; i < s.stages().size(); ++i)
                if (s.stages()[i].number == n) s.chooseStage(i);
        };
        // Stage 1 creates the order. Its number is read right after and used to pick the same
        // order again in stages 2 and 3.
        stage(1);
        s.date = QDate(2026, 4, 1);
        s.execute();
        const QString n = s.number();
        stage(2);
        EXPECT_TRUE(s.pickOrder(n));
        // Stage 2 asks for confirmation, so an answer must be waiting before execute. Answers
        // queued by the caller come ahead of this one: a test that answers a question in stage 3
        // therefore queues one for stage 2 first. With Yes and No queued by the caller, stage 2
        // takes the Yes and the window the No.
        messages_.queueAnswer(answer::Yes);
        s.execute();
        stage(3);
        EXPECT_TRUE(s.pickOrder(n));
        EXPECT_EQ(s.rows().size(), 3);
        // Unticks the middle document, so the order should hold marked_[0] and marked_[2]; the
        // tests count on these positions.
        s.rows()[1].checked = false;
        s.setStatusId(QStringLiteral("3"));
        // Opens the window through the driver and comes back after the callback has run, so the
        // caller can check the results as soon as it has the number.
        s.execute();
        return n;
    }
    // The window gets pointers into the fixture and functions that capture it, so they are valid
    // for the length of a test. chosen_ is read when the folder is asked for, whereas sslPort_ is
    // copied here. The mail program is not started: its arguments are kept and success is
    // reported.
    RequisitesServices services() {
        RequisitesServices s;
        s.sslPort = sslPort_;
        s.book = book_.get();
        s.messages = &messages_;
        s.chooseFolder = [this] { return chosen_; };
        s.startMailProgram = [this](const QStringList& a) {
            mailArgs_ = a;
            return true;
        };
        s.unprotect = [this](const QString& v) { return secret_.unprotect(v); };
        return s;
    }
    // Finds a button by its visible caption. Callers click the result directly, so the text must
    // match the caption exactly.
    QPushButton* button(frmzamov& w, const QString& text) {
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    // The order document in the orders folder, as the order names it.
    QString orderDocument(const QString& n) {
        // Works for an order whose document has been made, since it takes the name recorded in the
        // book; after a cancelled or failed stage 3 that name is empty.
        const QString name = book_->order(n)->ordername;
        EXPECT_TRUE(name.startsWith(u"zm_") && name.endsWith(u".rtf")) << name.toStdString();
        return rig_.db + QStringLiteral("/orders/") + name;
    }
    // The letter the loopback server received: to the supplier, from the customer, with the
    // order's archive attached; read by Python's email.
    void expectOrderLetter(const QString& eml, const QString& n) {
        // The newline at the end of the compared lines makes sure that the subject and the address
        // end there and have nothing appended.
        const QString letter = pymail::parse(eml);
        EXPECT_TRUE(letter.contains(u"subject=Замовлення від ТОВ Клієнт {1}\n"))
            << letter.toStdString();
        EXPECT_TRUE(letter.contains(u"to=supplier@example.org\n")) << letter.toStdString();
        // The archive shares the document's name apart from the suffix: zm_x.rtf is sent as
        // zm_x.zip.
        const QString base = QFileInfo(orderDocument(n)).completeBaseName();
        EXPECT_TRUE(letter.contains(QStringLiteral("file=") + base + QStringLiteral(".zip:")))
            << letter.toStdString();
    }
    // The texts keep the order in which the messages were shown, so last() is the one that ended
    // the run.
    QStringList texts() const {
        QStringList out;
        for (const auto& a : messages_.asked()) out << a.text;
        return out;
    }

    OrdersRig rig_;
    // Opened on the database of rig_ and declared after it, so it is destroyed first.
    std::unique_ptr<OrderBook> book_;
    QList<MarkedDocument> marked_;
    platform::ScriptedMessages messages_;
    QString settings_;
    QTemporaryDir out_;
    QString chosen_;
    QStringList mailArgs_;
    // Stays 0 unless a test sets it. The SSL test puts the loopback server's port here and leaves
    // OrderPort alone, so this is how the letter reaches that server.
    int sslPort_ = 0;
    // Its initialiser uses out_, and members are initialised in the order of declaration, so it
    // has to stay below out_.
    platform::UserSecret secret_{out_.filePath(QStringLiteral("config"))};
};

}  // namespace

TEST_F(Stage3, SaveToFileWritesTheDocumentAndTheArchive) {
    chosen_ = out_.filePath(QStringLiteral("chosen"));
    QDir().mkpath(chosen_);
    // The checks inside the callback run while stage 3 is executing, with the window filled from
    // the two details files. The button closes the window itself, which is why it is no longer
    // visible after the click.
    const QString n = runToStage3([&](frmzamov& w) {
        EXPECT_EQ(w.windowTitle(), u"Реквізити замовлення");
        EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("pemail"))->text(),
                  u"supplier@example.org");
        EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("pfone"))->text(), u"(044) 12-34");
        w.findChild<QComboBox*>(QStringLiteral("invoiceWay"))->setCurrentIndex(2);  // самовивіз
        testout::save(w.grab(), QStringLiteral("frmzamov.png"));
        w.findChild<QComboBox*>(QStringLiteral("invoiceWay"))->setCurrentIndex(0);
        testout::save(w.grab(), QStringLiteral("frmzamov-post.png"));
        button(w, QStringLiteral("Зберегти у файл"))->click();
        EXPECT_FALSE(w.isVisible());
    });
    const QString doc = orderDocument(n);
    ASSERT_TRUE(QFile::exists(doc));
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray rtf = f.readAll();
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.contains("\\{1\\}")) << "the customer's braces are escaped";
    // The archive in the chosen folder holds the document and the order table; nothing stays
    // in the program folder.
    const QStringList zips = QDir(chosen_).entryList({QStringLiteral("*.zip")});
    ASSERT_EQ(zips.size(), 1);
    EXPECT_EQ(QFileInfo(zips[0]).completeBaseName(), QFileInfo(doc).completeBaseName());
    const QString unpacked = out_.filePath(QStringLiteral("unpacked"));
    ASSERT_TRUE(platform::Archiver::extract(QDir(chosen_).filePath(zips[0]), {}, unpacked));
    EXPECT_TRUE(QFile::exists(unpacked + u'/' + QFileInfo(doc).fileName()));
    // Only the two ticked documents are ordered.
    const QStringList rows = dbfRows(unpacked + QStringLiteral("/drkzamov.dbf"),
                                     QStringLiteral("tnp,iff,nzam,misto,declarant"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("1|") + marked_[0].id + u'|'));
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("2|") + marked_[2].id + u'|'));
    EXPECT_TRUE(rows[0].endsWith(u"|Буча|ТОВ Клієнт {1}"));
    EXPECT_TRUE(QDir(rig_.prog)
                    .entryList({QStringLiteral("zm*"), QStringLiteral("drkzamov*")}, QDir::Files)
                    .isEmpty());
    EXPECT_TRUE(texts().last().startsWith(u"Файл збережено у вибраний каталог "))
        << texts().join("\n").toStdString();
}

// Runs stage 3 twice against the same server: first with the right password, then with a wrong
// one, where the archive is handed to the mail program instead.
TEST_F(Stage3, OrderMailsTheArchiveThroughTheSmtpClient) {
    const QString mailDir = out_.filePath(QStringLiteral("mail"));
    QDir().mkpath(mailDir);
    // The account uses a password with Cyrillic letters, so the login also shows that it gets
    // through the settings table and the mail client unchanged.
    pymail::Server server(
        {QStringLiteral("smtp"), mailDir, QStringLiteral("orders"), QStringLiteral("секрет-1")});
    ASSERT_GT(server.port(), 0);
    // The value 2 means without SSL, so the server and port written below are used for a plain
    // connection.
    ASSERT_TRUE(
        catalogue::writeSetting(settings_, QStringLiteral("OrderSSL"), QStringLiteral("2")));
    ASSERT_TRUE(catalogue::writeSetting(settings_, QStringLiteral("OrderSMTP"),
                                        QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(catalogue::writeSetting(settings_, QStringLiteral("OrderPort"),
                                        QString::number(server.port())));
    ASSERT_TRUE(catalogue::writeSetting(settings_, QStringLiteral("OrderEmail"),
                                        QStringLiteral("orders@example.net")));
    ASSERT_TRUE(
        catalogue::writeSetting(settings_, QStringLiteral("OrderLogin"), QStringLiteral("orders")));
    ASSERT_TRUE(catalogue::writeSetting(settings_, QStringLiteral("OrderPassword"),
                                        *secret_.protect(QStringLiteral("секрет-1"))));
    const QString n =
        runToStage3([&](frmzamov& w) { button(w, QStringLiteral("Замовити"))->click(); });
    EXPECT_EQ(texts().last(), u"Лист з вашим замовленням відправлено! Щиро дякуємо!")
        << texts().join("\n").toStdString();
    expectOrderLetter(mailDir + QStringLiteral("/1.eml"), n);
    EXPECT_TRUE(QDir(rig_.prog)
                    .entryList({QStringLiteral("zm*"), QStringLiteral("drkzamov*")}, QDir::Files)
                    .isEmpty());

    // A wrong password: not sent, and on Yes the archive goes to the desktop's mail program.
    ASSERT_TRUE(catalogue::writeSetting(settings_, QStringLiteral("OrderPassword"),
                                        QStringLiteral("wrong")));
    // Clears the messages of the first run, so that texts() below speaks of the second one alone.
    messages_.clear();
    messages_.queueAnswer(answer::Yes);  // stage 2
    messages_.queueAnswer(answer::Yes);  // the mail program
    runToStage3([&](frmzamov& w) { button(w, QStringLiteral("Замовити"))->click(); });
    EXPECT_TRUE(texts().contains(QStringLiteral(
        "Лист з вашим замовленням НЕ відправлено! Бажаєте спробувати його відправити за "
        "допомогою поштового клієнта?")))
        << texts().join("\n").toStdString();
    EXPECT_EQ(texts().last(), u"Формування листа з замовленням завершено!");
    ASSERT_EQ(mailArgs_.size(), 8);
    EXPECT_EQ(mailArgs_[3], u"Form_Zam from");
    EXPECT_EQ(mailArgs_[7], u"supplier@example.org");
    EXPECT_TRUE(QFile::exists(mailArgs_[5])) << "the mail program still reads the archive";
    // It waits in a folder of this user's alone, not in the program folder.
    EXPECT_TRUE(QDir(rig_.prog).entryList({QStringLiteral("zm*")}, QDir::Files).isEmpty());
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The mask 0x7077 keeps Qt's owner, group and other bits and drops the "user" bits 0x0700,
    // which describe whoever runs the test. What must remain is 0x7000 for the folder and 0x6000
    // for the file, so group and others have no access.
    EXPECT_EQ(QFile::permissions(QFileInfo(mailArgs_[5]).absolutePath()) &
                  QFileDevice::Permissions(0x7077),
              owner | QFileDevice::ExeOwner);
    EXPECT_EQ(QFile::permissions(mailArgs_[5]) & QFileDevice::Permissions(0x7077), owner);
    // The archive is left in place for the mail program after the window closes, so the test
    // removes it itself.
    QFile::remove(mailArgs_[5]);
}

// Over SSL to a loopback server with a self-signed certificate: refused, naming the
// certificate, until the certificate file is chosen in the settings dialog; then the letter
// goes out through the SSL sender (OrderSSL 1).
TEST_F(Stage3, OrderMailsOverSslTrustingTheCertificateOfTheSetting) {
    const QString cert = out_.filePath(QStringLiteral("cert.pem"));
    const QString key = out_.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
    const QString mailDir = out_.filePath(QStringLiteral("mail"));
    QDir().mkpath(mailDir);
    // Passing the certificate and the key makes this an SSL server. The account name is the
    // address written to OrderEmail below; OrderLogin is not set in this test.
    pymail::Server server({QStringLiteral("smtp"), mailDir, QStringLiteral("orders@example.net"),
                           QStringLiteral("box-pass-2"), cert, key});
    ASSERT_GT(server.port(), 0);
    sslPort_ = server.port();
    ASSERT_TRUE(
        catalogue::writeSetting(settings_, QStringLiteral("OrderSSL"), QStringLiteral("1")));
    ASSERT_TRUE(catalogue::writeSetting(settings_, QStringLiteral("OrderSMTP"),
                                        QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(catalogue::writeSetting(settings_, QStringLiteral("OrderEmail"),
                                        QStringLiteral("orders@example.net")));
    ASSERT_TRUE(catalogue::writeSetting(settings_, QStringLiteral("OrderPassword"),
                                        *secret_.protect(QStringLiteral("box-pass-2"))));

    messages_.queueAnswer(answer::Yes);  // stage 2
    messages_.queueAnswer(answer::No);   // not through the mail program
    runToStage3([&](frmzamov& w) { button(w, QStringLiteral("Замовити"))->click(); });
    // One message carries both parts: the reason at the start and the question about the mail
    // program at the end.
    const QString refused = texts().last();
    EXPECT_TRUE(refused.startsWith(
        QStringLiteral("Сертифікат поштового сервера 127.0.0.1 не визнано довіреним")))
        << refused.toStdString();
    EXPECT_TRUE(refused.endsWith(
        QStringLiteral("Лист з вашим замовленням НЕ відправлено! Бажаєте "
                       "спробувати його відправити за допомогою поштового клієнта?")));
    EXPECT_TRUE(QDir(mailDir).entryList({QStringLiteral("*.eml")}).isEmpty());

    // The certificate chosen on the settings dialog's order page, then saved.
    {
        // The dialog works on the same program folder and the same secret as the order window, so
        // what it saves is what the next run reads. forms and the context are declared before the
        // dialog and so outlive it.
        catalogue::SettingsContext c;
        c.programFolder = rig_.prog;
        c.messages = &messages_;
        c.secret = &secret_;
        ordering::DetailsFiles forms;
        c.details = &forms;
        catalogue::settings d(c);
        d.show();
        d.showPage(QStringLiteral("Замовлення"));
        auto* ssl = d.findChild<QComboBox*>(QStringLiteral("orderssl"));
        ASSERT_TRUE(ssl);
        EXPECT_EQ(ssl->currentData().toString(), u"1");
        // The pick has to be queued before the click, which asks for the file at once.
        messages_.queuePick(cert);
        d.findChild<QPushButton*>(QStringLiteral("ordercafile_pick"))->click();
        d.grab().save(QStringLiteral("/tmp/orders-shots/settings-orders.png"));
        d.okButton()->click();
    }
    // Saving must store the chosen path and leave the SSL choice at 1, or the next run would not
    // go through the SSL sender.
    EXPECT_EQ(*catalogue::readSetting(settings_, QStringLiteral("OrderCAFile")), cert);
    EXPECT_EQ(*catalogue::readSetting(settings_, QStringLiteral("OrderSSL")), QStringLiteral("1"));

    messages_.clear();
    messages_.queueAnswer(answer::Yes);  // stage 2
    const QString n =
        runToStage3([&](frmzamov& w) { button(w, QStringLiteral("Замовити"))->click(); });
    EXPECT_EQ(texts().last(), u"Лист з вашим замовленням відправлено! Щиро дякуємо!")
        << texts().join("\n").toStdString();
    // The name 1.eml shows that this is the first letter the server stored: the refused attempt
    // left none.
    expectOrderLetter(mailDir + QStringLiteral("/1.eml"), n);
}

// The status set before the window opens is 3, and cancelling replaces it with 5. No document name
// is recorded, because the order document was not made.
TEST_F(Stage3, CancelMarksTheOrder) {
    const QString n =
        runToStage3([&](frmzamov& w) { button(w, QStringLiteral("Відміна"))->click(); });
    // Status 5 counts as 2 after the form: the unticked document leaves the order.
    EXPECT_EQ(book_->order(n)->statezam, u"5");
    EXPECT_EQ(book_->purchases(n).size(), 2);
    EXPECT_TRUE(book_->order(n)->ordername.isEmpty());
}

TEST_F(Stage3, WithoutTheTemplateNothingIsWrittenOrRecorded) {
    // The assertion also proves that the template was there under this name, so the message below
    // comes from its absence.
    ASSERT_TRUE(QFile::remove(rig_.prog + QStringLiteral("/Reports/zamov.sab")));
    chosen_ = out_.path();
    const QString n =
        runToStage3([&](frmzamov& w) { button(w, QStringLiteral("Зберегти у файл"))->click(); });
    EXPECT_TRUE(texts().contains(QStringLiteral("Незнайдено файл шаблону!")));
    // The order itself still exists from stage 1; what must be missing is the document name, the
    // archive and any working file in the program folder.
    EXPECT_TRUE(book_->order(n)->ordername.isEmpty());
    EXPECT_TRUE(QDir(chosen_).entryList({QStringLiteral("*.zip")}).isEmpty());
    EXPECT_TRUE(QDir(rig_.prog)
                    .entryList({QStringLiteral("zm*"), QStringLiteral("drkzamov*")}, QDir::Files)
                    .isEmpty());
}

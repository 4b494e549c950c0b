// The list builder, the print list's files, the order header and the document order file,
// over a small database with a two-level list (documents, amendments, their notes).
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "ordering/listdocument.h"
#include "ordering/orderdata.h"
#include "ordering/orderhtml.h"
#include "ordering/printlist.h"
#include "ordering/xmlcreator.h"
#include "platform/archiver.h"
#include "platform/filerunner.h"
#include "platform/mailhandover.h"
#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

using namespace ordering;

namespace {

QByteArray python(const char* script, const QStringList& args = {}) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{"-c", QString::fromUtf8(script)} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return p.readAllStandardOutput();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// docs (id, iff, caption enciphered as reversed text, nameua, dv, kps), docs_az with
// three amendments of document 1, minireestrall with a comment of document 2.
struct ListRig {
    QTemporaryDir tmp;
    QString htm, dbFolder;
    std::unique_ptr<xbase::Database> db;
    xbase::DataContext ctx;
    ListContext context;

    ListRig() {
        htm = tmp.path() + QStringLiteral("/prog/htm");
        dbFolder = tmp.path() + QStringLiteral("/db");
        QDir().mkpath(htm);
        QDir().mkpath(dbFolder + QStringLiteral("/UsersSettings"));
        for (const char* f : {"ShowList.xsl", "PrintOptions.xsl", "default.css", "print.css",
                              "OrderData.xml", "OrdersOptions.xsl"})
            QFile::copy(QStringLiteral(VESSAR_SOURCE_DIR "/htm/") + QLatin1String(f),
                        htm + u'/' + QLatin1String(f));
        using namespace xbase;
        auto made = Database::create(dbFolder + QStringLiteral("/edb.dbc"));
        EXPECT_TRUE(made);
        db = std::move(*made);
        TableSpec docs;
        docs.fields = {{"id", FieldType::Character, 10},
                       {"iff", FieldType::Character, 10},
                       {"caption", FieldType::Character, 40},
                       {"nameua", FieldType::Character, 80},
                       {"dv", FieldType::Date, 8},
                       {"kps", FieldType::Numeric, 5, 1, true}};
        auto t = db->createTable(QStringLiteral("docs"), docs);
        EXPECT_TRUE(t);
        auto row = [&](const char* id, const char* caption, const char* name, QDate dv, Value kps) {
            QString enc = QString::fromUtf8(caption);
            std::reverse(enc.begin(), enc.end());
            EXPECT_TRUE((*t)->append({{"id", Value::text(id)},
                                      {"iff", Value::text(id)},
                                      {"caption", Value::text(enc)},
                                      {"nameua", Value::text(QString::fromUtf8(name))},
                                      {"dv", Value::date(dv)},
                                      {"kps", kps}}));
        };
        row("1", "ДСТУ 1000:2001", "Терміни та визначення", QDate(2001, 3, 7), Value::number(12));
        row("2", "ГОСТ 310.1-76", "Цементи. Методи випробувань", QDate(), Value::null());
        row("3", "ДБН В.2.6", "Бетонні конструкції", QDate(1999, 12, 31), Value::number(2.5));
        row("3", "ДБН В.2.6 (дубль)", "Друга копія ключа", QDate(), Value::null());
        TableSpec az;
        az.fields = {{"iff", FieldType::Character, 10},
                     {"az", FieldType::Character, 40},
                     {"note", FieldType::Character, 40}};
        auto a = db->createTable(QStringLiteral("docs_az"), az);
        EXPECT_TRUE(a);
        for (const char* z : {"Зміна №1", "Зміна №2", "Зміна №3"})
            EXPECT_TRUE((*a)->append({{"iff", Value::text("1")},
                                      {"az", Value::text(QString::fromUtf8(z))},
                                      {"note", Value::text("n")}}));
        TableSpec mr;
        mr.fields = {{"miff", FieldType::Character, 80}, {"mcomment", FieldType::Memo}};
        auto m = db->createTable(QStringLiteral("minireestrall"), mr);
        EXPECT_TRUE(m);
        EXPECT_TRUE((*m)->append({{"miff", Value::text(" 2 ")},
                                  {"mcomment", Value::text(QStringLiteral("  Є в фонді  "))}}));
        t->reset();
        a->reset();
        m->reset();

        context.source.context = &ctx;
        context.source.table = [this](const QString& name) -> xbase::RecordSet* {
            if (auto* s = ctx.find(name)) return s;
            if (!db->hasTable(name)) return nullptr;
            auto opened = db->openTable(name);
            if (!opened) return nullptr;
            auto added = ctx.add(name, std::make_unique<xbase::WorkArea>(std::move(*opened)));
            return added ? *added : nullptr;
        };
        context.source.decr = [](const QString& v) {
            QString s = v;
            std::reverse(s.begin(), s.end());
            return s;
        };
        context.htmFolder = htm;
        context.dbFolder = dbFolder;
        context.bdId = QStringLiteral("4417");
    }
};

// A schema with a print list: caption (deciphered), a hidden field, an empty-visible one,
// the amendments level with a nested level, a comment field and an upper-case look-alike.
QString schemaXml() {
    return QStringLiteral(
        "<schema name=\"DefaultSchema\"><VisualSettings><PrintList>"
        "<fld name=\"docs\" id=\"docs\" type=\"-1\" visible=\"true\" Caption=\"Документи\">"
        "<fld name=\"caption\" id=\"docs_caption\" visible=\"true\" Caption=\"Позначення\" "
        "DisplayFunction=\"decr\"/>"
        "<fld name=\"nameua\" id=\"docs_nameua\" visible=\"false\" Caption=\"Назва\"/>"
        "<fld name=\"kps\" id=\"docs_kps\" visible=\"\" Caption=\"Сторінки\"/>"
        "<fld name=\"dv\" id=\"docs_dv\" visible=\"true\" Caption=\"Дата\" type=\"4\"/>"
        "<fld name=\"az\" id=\"docs_az\" type=\"5\" visible=\"true\" Caption=\"Зміни\" "
        "ShowType=\"2\" delimiter=\"; \">"
        "<fld name=\"az\" id=\"docs_az_az\" visible=\"true\" Caption=\"Зміна\"/>"
        "<fld name=\"inner\" id=\"docs_az\" type=\"5\" visible=\"true\" Caption=\"Вкладений\">"
        "<fld name=\"note\" id=\"docs_az_note\" visible=\"true\" Caption=\"Примітка\"/>"
        "</fld></fld>"
        "<fld name=\"mcomment\" id=\"minireestrall_mcomment\" visible=\"true\" "
        "Caption=\"Коментар\"/>"
        "<fld name=\"kps\" id=\"MINIREESTRALL_kps\" visible=\"true\" Caption=\"Стор.\"/>"
        "</fld></PrintList></VisualSettings></schema>");
}

struct Item {
    QMap<QString, QString> fields;
    QMap<QString, QList<Item>> levels;
};

QList<Item> itemsOf(xmlNode* level);

Item itemOf(xmlNode* item) {
    Item out;
    for (xmlNode* c = item->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(c->name));
        if (childElement(c, "item") || (!c->children && name == QLatin1String("inner"))) {
            out.levels[name] = itemsOf(c);
        } else {
            xmlChar* t = xmlNodeGetContent(c);
            out.fields[name] = QString::fromUtf8(reinterpret_cast<const char*>(t));
            xmlFree(t);
        }
    }
    return out;
}

QList<Item> itemsOf(xmlNode* level) {
    QList<Item> out;
    for (xmlNode* c = level ? level->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "item")) out << itemOf(c);
    return out;
}

}  // namespace

TEST(XMLCreator, WritesLevelsFieldsAndPrunesTheStructure) {
    ListRig rig;
    rig.context.schemaXml = schemaXml();
    rig.context.ids = {QStringLiteral("1"), QStringLiteral(" 2 "), QStringLiteral("3"),
                       QStringLiteral("99")};
    PrintListFiles files(rig.context);
    ASSERT_TRUE(files.readsettings());
    ASSERT_TRUE(files.createxml());

    const QByteArray bytes = readFile(rig.htm + QStringLiteral("/Print.xml"));
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    EXPECT_TRUE(bytes.contains("<?xml-stylesheet type=\"text/xsl\" href=\"ShowList.xsl\"?>"));
    EXPECT_TRUE(bytes.contains(platform::encode(QStringLiteral("ДСТУ 1000:2001"))));
    auto doc = parseXml(bytes);
    ASSERT_TRUE(doc);
    xmlNode* root = xmlDocGetRootElement(doc->get());
    xmlNode* top = childElement(childElement(root, "structure"), "fld");
    ASSERT_NE(top, nullptr);
    QStringList kept;
    for (xmlNode* c = top->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) kept << fldAttr(c, "id");
    EXPECT_EQ(kept, (QStringList{"docs_caption", "docs_dv", "docs_az", "minireestrall_mcomment",
                                 "MINIREESTRALL_kps"}));

    // One docs element per document (99 has none), each with its item(s).
    QList<QList<Item>> perDoc;
    for (xmlNode* d = childElement(root, "data")->children; d; d = d->next)
        if (d->type == XML_ELEMENT_NODE) perDoc << itemsOf(d);
    ASSERT_EQ(perDoc.size(), 4);
    ASSERT_EQ(perDoc[0].size(), 1);
    const Item& first = perDoc[0][0];
    EXPECT_EQ(first.fields.value("caption"), QStringLiteral("ДСТУ 1000:2001"));
    EXPECT_EQ(first.fields.value("dv"), QStringLiteral("07.03.2001"));
    EXPECT_FALSE(first.fields.contains("nameua"));
    EXPECT_EQ(first.fields.value("mcomment"), QString());
    EXPECT_EQ(first.fields.value("kps"), QStringLiteral("12.0"));  // an ordinary field
    ASSERT_EQ(first.levels.value("az").size(), 3);
    for (const Item& a : first.levels.value("az"))
        EXPECT_EQ(a.levels.value("inner").size(), 3);  // the nested list for the document
    EXPECT_EQ(first.levels.value("az")[1].fields.value("az"), QStringLiteral("Зміна №2"));

    ASSERT_EQ(perDoc[1].size(), 1);
    EXPECT_EQ(perDoc[1][0].fields.value("mcomment"), QStringLiteral("Є в фонді"));
    EXPECT_EQ(perDoc[1][0].fields.value("dv"), QString());   // blank date
    EXPECT_EQ(perDoc[1][0].fields.value("kps"), QString());  // NULL
    EXPECT_TRUE(perDoc[1][0].levels.value("az").isEmpty());
    EXPECT_EQ(perDoc[2].size(), 2);  // a key twice in docs
    EXPECT_TRUE(perDoc[3].isEmpty());
}

TEST(PrintList, RenderedListOptionsAndSelfContainedSave) {
    ListRig rig;
    rig.context.schemaXml = schemaXml();
    rig.context.ids = {QStringLiteral("1"), QStringLiteral("2")};
    PrintListFiles files(rig.context);
    ASSERT_TRUE(files.readsettings());
    ASSERT_TRUE(files.createxml());
    auto body = files.renderList();
    ASSERT_TRUE(body) << body.message().toStdString();
    EXPECT_TRUE(body->contains(QStringLiteral("ДСТУ 1000:2001")));
    EXPECT_TRUE(body->contains(QStringLiteral("Зміна №3")));
    EXPECT_TRUE(body->contains(QStringLiteral("Дата")));

    // Unticking the date and the amendments: the rebuilt list lacks them, and so does the
    // structure of Print.xml; a fld without a control keeps its attributes.
    auto options = files.renderOptions();
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->contains(QStringLiteral("id=\"docs_dv\"")));
    EXPECT_TRUE(options->contains(QStringLiteral("name=\"c1\"")));
    QHash<QString, OptionControl> controls;
    controls.insert(QStringLiteral("docs_dv"), {false, std::nullopt});
    controls.insert(QStringLiteral("docs_az"), {false, QStringLiteral("1")});
    controls.insert(QStringLiteral("docs_caption"), {true, std::nullopt});
    ASSERT_TRUE(applyPrintOptions(files.path(QStringLiteral("PrintOptions.xml")), controls));
    ASSERT_TRUE(files.createxml());
    auto rebuilt = files.renderList();
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->contains(QStringLiteral("07.03.2001")));
    EXPECT_FALSE(rebuilt->contains(QStringLiteral("Зміна №3")));
    EXPECT_TRUE(rebuilt->contains(QStringLiteral("ДСТУ 1000:2001")));
    const QByteArray print = readFile(files.path(QStringLiteral("Print.xml")));
    EXPECT_FALSE(print.contains("docs_dv"));
    EXPECT_TRUE(print.contains("minireestrall_mcomment"));

    // The saved list: both style sheets inline, charset declared, Windows-1251 bytes, and
    // no reference to any other file.
    const QString saved = rig.tmp.path() + QStringLiteral("/list.htm");
    ASSERT_TRUE(PrintListFiles::savehtml(saved, *rebuilt + QStringLiteral("ґ€✓"), rig.htm));
    const QByteArray html = readFile(saved);
    EXPECT_TRUE(html.contains("charset=windows-1251"));
    EXPECT_TRUE(html.contains(platform::encode(QStringLiteral("ДСТУ 1000:2001"))));
    EXPECT_TRUE(html.contains(platform::encode(QStringLiteral("ґ€"))));
    EXPECT_TRUE(html.contains("&#10003;"));
    EXPECT_FALSE(html.contains("\xd0\x94"));  // no UTF-8 "Д"
    const QByteArray screen = readFile(rig.htm + QStringLiteral("/default.css")).trimmed();
    EXPECT_TRUE(html.contains(screen.left(60)));
    EXPECT_TRUE(html.contains("<STYLE MEDIA=\"print\">"));
    const QByteArray refs = python(
        "import sys,re\n"
        "t=open(sys.argv[1],'rb').read().decode('cp1251')\n"
        "print(len(re.findall(r'(?i)\\b(?:src|href)\\s*=|<link|@import|url\\(', t)))",
        {saved});
    EXPECT_EQ(refs.trimmed(), "0");
    // An existing file is not overwritten by savehtml itself.
    EXPECT_FALSE(PrintListFiles::savehtml(saved, QStringLiteral("x"), rig.htm));
}

TEST(PrintList, MissingStructureNamesThePath) {
    ListRig rig;
    rig.context.schemaXml = QStringLiteral("<schema><VisualSettings/></schema>");
    PrintListFiles files(rig.context);
    const platform::Status s = files.readsettings();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), QStringLiteral("//users/User[@Id = \"DefaultUser\"]/schema[@name = "
                                          "\"DefaultSchema\"]/VisualSettings/PrintList/fld"));
    EXPECT_EQ(overLimitQuestion(1000),
              QStringLiteral("Кількість елементів списку перевищує дозволену кількість в 1000 "
                             "записів.\nПродовжити роботу для перших 1000 записів?"));
}

TEST(OrderHeader, ProgramBlockRefreshedInPlaceAndEntriesSaved) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("OrderData.xml"));
    QFile::copy(QStringLiteral(VESSAR_SOURCE_DIR "/htm/OrderData.xml"), file);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = readFile(file);
    ASSERT_TRUE(updatexml(file, QStringLiteral("4417"), QStringLiteral("2.5.1"),
                          QDateTime(QDate(2026, 12, 27), QTime(9, 5, 3))));
    const QByteArray after = readFile(file);
    const QList<QByteArray> a = before.split('\n'), b = after.split('\n');
    ASSERT_EQ(a.size(), b.size());
    int changed = 0;
    for (int i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) ++changed;
    EXPECT_EQ(changed, 3);
    EXPECT_TRUE(after.contains("<a1>4417</a1>\r\n"));
    EXPECT_TRUE(after.contains("<a4>2026-12-27T09:05:03</a4>"));
    EXPECT_EQ(headerCode(after), QStringLiteral("4417"));

    // Without Name nothing is written; with it the entries (Cyrillic, a radio) are.
    HeaderEntries empty;
    auto refused = saveHeaderEntries(file, empty);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    EXPECT_EQ(readFile(file), after);
    HeaderEntries e;
    e.texts.insert(QStringLiteral("Name"), QStringLiteral("ТОВ «Ґрунт & Їжак»"));
    e.texts.insert(QStringLiteral("Phone"), QStringLiteral("044 000"));
    e.radios.insert(QStringLiteral("Delivery"), 3);
    auto saved = saveHeaderEntries(file, e);
    ASSERT_TRUE(saved && *saved);
    const QByteArray written = readFile(file);
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    EXPECT_TRUE(written.contains(platform::encode(QStringLiteral("ТОВ «Ґрунт &amp; Їжак»"))));
    EXPECT_TRUE(written.contains("Value=\"3\""));
    EXPECT_TRUE(written.contains("href=\"OrdersOptions.xsl\""));
    EXPECT_EQ(headerCode(written), QStringLiteral("4417"));
    // None checked: the first option.
    e.radios[QStringLiteral("Delivery")] = 0;
    ASSERT_TRUE(saveHeaderEntries(file, e));
    EXPECT_TRUE(readFile(file).contains("Value=\"1\""));

    // The favourites form: a1 with "_" is the catalogue id; case and blanks do not count.
    const QByteArray favour = platform::encode(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><OrderData Caption=\"Вибране\">"
        "<a Caption=\"\"><a1 Caption=\"Код бази\"> _AbC123xyz </a1></a></OrderData>"));
    ASSERT_EQ(headerCode(favour), QStringLiteral("_AbC123xyz"));
    EXPECT_TRUE(
        headerMatches(*headerCode(favour), QStringLiteral("4417"), QStringLiteral("_abc123XYZ")));
    EXPECT_FALSE(headerMatches(*headerCode(favour), QStringLiteral("_AbC123xyz"),
                               QStringLiteral("_other0000")));
    EXPECT_TRUE(headerMatches(QStringLiteral(" norm "), QStringLiteral("NORM")));
    EXPECT_EQ(headerCode("<Other><a><a1>1</a1></a></Other>"), std::nullopt);
}

TEST(OrderFile, WrittenReadBackAndReplacedWhole) {
    QTemporaryDir tmp;
    const QString header = tmp.filePath(QStringLiteral("OrderData.xml"));
    QFile::copy(QStringLiteral(VESSAR_SOURCE_DIR "/htm/OrderData.xml"), header);
    const QString zam = tmp.filePath(QStringLiteral("order.zam"));
    writeFile(zam, "old contents");
    EXPECT_EQ(zamName(tmp.filePath("a.txt")), tmp.filePath("a.zam"));
    EXPECT_EQ(zamName(tmp.filePath("a")), tmp.filePath("a.zam"));
    EXPECT_EQ(zamName(tmp.filePath("a.ZAM")), tmp.filePath("a.ZAM"));
    const QString body = QStringLiteral(
        "<table id=\"List\"><tr class=\"item\"><td>ДСТУ 1000:2001</td></tr></table>");
    ASSERT_TRUE(writeOrderFile(zam, body, header));
    const QByteArray listing = python(
        "import sys,zipfile,xml.dom.minidom\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "print(sorted(i.filename for i in z.infolist()))\n"
        "print(set(i.compress_type for i in z.infolist()))\n"
        "h=z.read('Order.htm').decode('cp1251')\n"
        "print('ДСТУ 1000:2001' in h, 'charset=windows-1251' in h, 'bg.bmp' in h)\n"
        "d=xml.dom.minidom.parseString(z.read('OrderData.xml'))\n"
        "print(d.documentElement.tagName)\n",
        {zam});
    EXPECT_EQ(listing, "['Order.htm', 'OrderData.xml']\n{8}\nTrue True True\nOrderData\n");
    QStringList left =
        QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"OrderData.xml", "order.zam"}));

    QTemporaryDir work;
    auto opened = readOrderFile(zam, work.path());
    ASSERT_TRUE(opened) << opened.message().toStdString();
    EXPECT_TRUE(platform::decode(opened->page).contains(QStringLiteral("ДСТУ 1000:2001")));
    EXPECT_EQ(opened->header, readFile(header));
}

TEST(OrderFile, PageFromFileKeepsOnlyListMarkup) {
    struct Case {
        const char* what;
        const char* page;
        const char* body;
    };
    const Case cases[] = {
        {"own list kept, row handler dropped",
         "<HTML><HEAD><SCRIPT>x()</SCRIPT></HEAD><BODY SCROLL=\"auto\" onload=\"x()\">"
         "<table class=\"list\" id=\"List\" cellspacing=\"0\"><tr class=\"item\" "
         "onclick=\"SelectItem(this)\"><td class=\"num\">1</td><td class=\"TbData\">ДСТУ "
         "3008:2015</td></tr></table></BODY></HTML>",
         "<table class=\"list\" id=\"List\" cellspacing=\"0\"><tr class=\"item\"><td "
         "class=\"num\">1</td><td class=\"TbData\">ДСТУ 3008:2015</td></tr></table>"},
        {"script and style elements go whole",
         "<body><div>a<script>document.title='x'</script><style>*{}</style>b</div></body>",
         "<div>ab</div>"},
        {"frames, objects and svg go whole",
         "<body><iframe srcdoc=\"&lt;script&gt;x()&lt;/script&gt;\">t</iframe><object "
         "data=\"x\">o</object><svg onload=\"x()\"><text>s</text></svg>c</body>",
         "c"},
        {"links and images: text kept, no target",
         "<body><a href=\"javascript:x()\">л</a><img src=\"x\" onerror=\"x()\">"
         "<a href=\"vessar://SendButton\">s</a></body>",
         "лs"},
        {"text stays text", "<body><td>&lt;script&gt;x()&lt;/script&gt; &amp; \"q\"</td></body>",
         "<td>&lt;script&gt;x()&lt;/script&gt; &amp; &quot;q&quot;</td>"},
        {"attribute values escaped",
         "<body><div title='a\"><script>x()</script>' class=x>d</div></body>",
         "<div title=\"a&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\" class=\"x\">d</div>"},
        {"content after the body's end", "<body><p>p</p></body><script>x()</script>", "<p>p</p>"},
        {"comments and meta refresh go",
         "<body><!-- <script>x()</script> --><meta http-equiv=\"refresh\" "
         "content=\"0;url=vessar://close/\">m</body>",
         "m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listBodyOfFile(QString::fromUtf8(c.page)).toStdString(), c.body) << c.what;
}

TEST(OrderFile, HostileArchivesAreRefusedWithoutWritingOutside) {
    QTemporaryDir tmp;
    struct Case {
        const char* what;
        const char* members;  // Python list of (name, size)
    };
    const Case cases[] = {
        {"dot-dot", "[('../Order.htm',10),('OrderData.xml',10)]"},
        {"absolute", "[('/tmp/Order.htm',10),('OrderData.xml',10)]"},
        {"sub-folder", "[('x/Order.htm',10),('OrderData.xml',10)]"},
        {"third member", "[('Order.htm',10),('OrderData.xml',10),('evil.js',10)]"},
        {"twice", "[('Order.htm',10),('order.htm',10)]"},
        {"oversized header", "[('Order.htm',10),('OrderData.xml',2*1024*1024)]"},
        {"one member", "[('Order.htm',10)]"},
    };
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    for (const Case& c : cases) {
        const QString zam = outside + QStringLiteral("/bad.zam");
        QFile::remove(zam);
        python(QStringLiteral("import sys,zipfile\n"
                              "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                              "for n,s in %1:\n"
                              "    i=zipfile.ZipInfo('x'); i.filename=n; i.compress_type=8\n"
                              "    z.writestr(i, b'<a/>'+b' '*(s-4))\n")
                   .arg(QLatin1String(c.members))
                   .toUtf8()
                   .constData(),
               {zam});
        QTemporaryDir work(tmp.filePath(QStringLiteral("work-XXXXXX")));
        auto opened = readOrderFile(zam, work.path());
        EXPECT_FALSE(opened) << c.what;
        if (!opened) {
            EXPECT_EQ(opened.message(), QStringLiteral("Не правильний формат файлу.")) << c.what;
        }
        QStringList files;
        QDirIterator it(tmp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!f.startsWith(work.path())) files << QDir(tmp.path()).relativeFilePath(f);
        }
        EXPECT_EQ(files, QStringList{"outside/bad.zam"}) << c.what;
    }
    // A table named .zam is not an order file either.
    const QString table = tmp.filePath(QStringLiteral("old.zam"));
    writeFile(table, QByteArray("\x30\x7a\x0c\x1b", 4) + QByteArray(60, '\0'));
    QTemporaryDir work;
    EXPECT_FALSE(readOrderFile(table, work.path()));
}

namespace {

class RecordingLauncher : public platform::Launcher {
  public:
    QString program = QStringLiteral("/usr/bin/xdg-email");
    QStringList started;
    QStringList mimeTypesOf(const QString&) override { return {}; }
    std::optional<QString> defaultApplication(const QString&) override { return QString(); }
    QList<platform::DesktopEntry> applicationsFor(const QStringList&) override { return {}; }
    QString findExecutable(const QString& name) override {
        return name == QLatin1String("xdg-email") ? program : QString();
    }
    bool openWithDesktop(const QString&) override { return false; }
    bool start(const QString& p, const QStringList& args, const QString&) override {
        started = QStringList{p} + args;
        return true;
    }
};

}  // namespace

TEST(MailHandover, XdgEmailGetsSubjectAttachmentAndRecipientAsArguments) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("UserName12345678.zam"));
    writeFile(file, "zip");
    RecordingLauncher l;
    ASSERT_TRUE(platform::mailWithDesktop(l, QStringLiteral("order@vessar.example"),
                                          QStringLiteral("ORDER"), file));
    EXPECT_EQ(l.started, (QStringList{"/usr/bin/xdg-email", "--subject", "ORDER", "--attach", file,
                                      "order@vessar.example"}));
    EXPECT_FALSE(platform::mailWithDesktop(l, QStringLiteral("--utf8"), "ORDER", file));
    l.program.clear();
    const platform::Status none = platform::mailWithDesktop(l, "a@b", "ORDER", file);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.message(), QStringLiteral("Не знайдено поштової програми."));

    // The real desktop: a fake xdg-email on the PATH records its argument vector.
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString record = tmp.filePath(QStringLiteral("argv.txt"));
    writeFile(bin + QStringLiteral("/xdg-email"),
              ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "'\n")
                  .toUtf8());
    QFile::setPermissions(bin + QStringLiteral("/xdg-email"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + path);
    platform::DesktopLauncher desktop;
    EXPECT_TRUE(platform::mailWithDesktop(desktop, QStringLiteral("order@vessar.example"),
                                          QStringLiteral("ORDER"), file));
    qputenv("PATH", path);
    for (int i = 0; i < 200 && readFile(record).isEmpty(); ++i) QThread::msleep(10);
    EXPECT_EQ(readFile(record),
              ("--subject\nORDER\n--attach\n" + file + "\norder@vessar.example\n").toUtf8());
    EXPECT_NE(sentFileName(tmp.path()), sentFileName(tmp.path()));
    EXPECT_TRUE(QFileInfo(sentFileName(tmp.path()))
                    .fileName()
                    .contains(QRegularExpression(QStringLiteral("^UserName\\d{8}\\.zam$"))));
}

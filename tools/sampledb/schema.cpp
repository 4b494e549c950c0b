#include "schema.h"

#include <functional>

namespace sampledb {

using xbase::FieldType;

QString propertyText(const Props& items) {
    QString out;
    for (const auto& [key, value] : items) {
        if (!out.isEmpty()) out += QStringLiteral("\r\n");
        QString v = value;
        v.replace(QLatin1Char(';'), QStringLiteral(";;"));
        out += key + QStringLiteral(" =") + v + QLatin1Char(';');
    }
    return out;
}

const Column* TableDesc::column(const QString& n) const {
    for (const Column& c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

Column text(const char* name, int length, const char* nameua, Props props = {}) {
    Column c;
    c.name = S(name);
    c.length = length;
    c.nameua = S(nameua);
    c.props = std::move(props);
    return c;
}

Column memo(const char* name, const char* nameua, Props props = {}) {
    Column c = text(name, 0, nameua, std::move(props));
    c.type = FieldType::Memo;
    c.fieldtype = 2;
    return c;
}

Column number(const char* name, int length, const char* nameua) {
    Column c = text(name, length, nameua);
    c.type = FieldType::Numeric;
    c.fieldtype = 3;
    c.nullable = true;
    return c;
}

Column date(const char* name, const char* nameua) {
    Column c = text(name, 0, nameua);
    c.type = FieldType::Date;
    c.fieldtype = 4;
    c.nullable = true;
    return c;
}

Column reference(const char* name, int length, const char* nameua, const char* table,
                 const char* fields, const char* tmpl, const char* title) {
    return {S(name),
            FieldType::Character,
            length,
            0,
            false,
            6,
            S(nameua),
            Props{{QStringLiteral("RefTable"), S(table)},
                  {QStringLiteral("KeyFieldName"), QStringLiteral("id")},
                  {QStringLiteral("RefFields"), S(fields)},
                  {QStringLiteral("DetailTemplate"), S(tmpl)},
                  {QStringLiteral("RefName"), S(title)}}};
}

Column flag(const char* name, const char* nameua, const char* pictures) {
    Column c = text(name, 5, nameua,
                    {{QStringLiteral("RefName"), S(pictures)},
                     {QStringLiteral("KeyFieldName"), QStringLiteral("id")},
                     {QStringLiteral("RefPicture"), S(pictures)}});
    c.fieldtype = 7;
    c.grshowhead = false;
    c.grcolwidth = 20;
    return c;
}

Column notListed(Column c) {
    c.props.push_back({QStringLiteral("NotGrid"), QStringLiteral("1")});
    c.props.push_back({QStringLiteral("NotShort"), QStringLiteral("1")});
    return c;
}

Column iffColumn() { return notListed(text("iff", 10, "Ключ документа")); }

// A list of related documents: the designation links to the document whose id it carries.
TableDesc relatedList(const char* list, const char* nameua, const char* column,
                      const char* nameuaColumn) {
    const QString col = S(column);
    const QString idCol = col + QStringLiteral("id");
    const QString table = QStringLiteral("docs_") + col;
    TableDesc t;
    t.name = table;
    t.nameua = S(nameua);
    t.rowtype = 5;
    t.owner = QStringLiteral("docs");
    t.listField = S(list);
    t.props = {{QStringLiteral("RefTable"), table},
               {QStringLiteral("KeyFieldName"), QStringLiteral("iff")},
               {QStringLiteral("DetailTemplate"), QLatin1Char('{') + col + QLatin1Char('}')},
               {QStringLiteral("TemplateDelimiter"), QStringLiteral("; ")},
               {QStringLiteral("ShortFieldList"), col},
               {QStringLiteral("FullFieldList"), col},
               {QStringLiteral("EditFieldList"), col + QLatin1Char(',') + idCol}};
    Column link = text(column, 60, nameuaColumn,
                       {{QStringLiteral("LinkTo"), table + QLatin1Char('_') + idCol}});
    Column id = notListed(text("", 10, "Код пов'язаного документа"));
    id.name = idCol;
    t.columns = {iffColumn(), link, id};
    t.tags = {{QStringLiteral("Iff"), QStringLiteral("iff")}};
    return t;
}

TableDesc referenceBook(const char* name, const char* nameua, int idLength, int nameLength) {
    TableDesc t;
    t.name = S(name);
    t.nameua = S(nameua);
    t.rowtype = -2;
    t.props = {{QStringLiteral("KeyFieldName"), QStringLiteral("id")},
               {QStringLiteral("EditFieldList"), QStringLiteral("id,name")},
               {QStringLiteral("ShortFieldList"), QStringLiteral("id,name")},
               {QStringLiteral("FullFieldList"), QStringLiteral("id,name")}};
    t.columns = {text("id", idLength, "Код"), text("name", nameLength, "Назва")};
    t.tags = {{QStringLiteral("Id"), QStringLiteral("id")}};
    return t;
}

TableDesc pictureTable(const char* name) {
    TableDesc t;
    t.name = S(name);
    t.rowtype = -2;  // no display name: not offered as a reference book
    t.props = {{QStringLiteral("KeyFieldName"), QStringLiteral("id")}};
    Column picture = memo("picture", "Піктограма");
    picture.binary = true;
    picture.fieldtype = 0;
    t.columns = {text("id", 5, "Код"), text("name", 60, "Назва"), picture};
    t.tags = {{QStringLiteral("Id"), QStringLiteral("id")}};
    return t;
}

// The classification tree knd with the names of its three columns.
TableDesc treeTable(const char* nameua, const char* id, const char* parent, const char* caption) {
    TableDesc knd;
    knd.name = QStringLiteral("knd");
    knd.nameua = S(nameua);
    knd.rowtype = -2;
    knd.props = {{QStringLiteral("KeyFieldName"), QStringLiteral("id")},
                 {QStringLiteral("TreeType"), QStringLiteral("1")},
                 {QStringLiteral("EditFieldList"), QStringLiteral("id,parent,caption")},
                 {QStringLiteral("ShortFieldList"), QStringLiteral("id,caption")},
                 {QStringLiteral("FullFieldList"), QStringLiteral("id,parent,caption")}};
    knd.columns = {text("id", 12, id), text("parent", 12, parent), text("caption", 100, caption)};
    knd.tags = {{QStringLiteral("Id"), QStringLiteral("id")},
                {QStringLiteral("Parent"), QStringLiteral("parent")}};
    return knd;
}

// A list of the documents table kept in its own table docs_<field>, keyed by iff.
TableDesc ownList(const char* field, const char* nameua, bool editable) {
    const QString f = S(field);
    TableDesc t;
    t.name = QStringLiteral("docs_") + f;
    t.nameua = S(nameua);
    t.rowtype = 5;
    t.owner = QStringLiteral("docs");
    t.listField = f;
    t.props = {{QStringLiteral("RefTable"), t.name},
               {QStringLiteral("KeyFieldName"), QStringLiteral("iff")},
               {QStringLiteral("DetailTemplate"), QLatin1Char('{') + f + QLatin1Char('}')},
               {QStringLiteral("TemplateDelimiter"), QStringLiteral("; ")},
               {QStringLiteral("ShortFieldList"), f},
               {QStringLiteral("FullFieldList"), f}};
    if (editable) t.props.push_back({QStringLiteral("EditFieldList"), f});
    t.tags = {{QStringLiteral("Iff"), QStringLiteral("iff")}};
    return t;
}

}  // namespace

std::vector<TableDesc> sampleTables(bool encipher, bool keyed) {
    std::vector<TableDesc> out;

    TableDesc docs;
    docs.name = QStringLiteral("docs");
    docs.nameua = QStringLiteral("Нормативні документи");
    docs.rowtype = -1;
    docs.props = {
        {QStringLiteral("RefTable"), QStringLiteral("docs")},
        {QStringLiteral("KeyFieldName"), QStringLiteral("iff")},
        {QStringLiteral("TypeCrypt"), keyed ? QStringLiteral("0") : QStringLiteral("1")},
        {QStringLiteral("SearchFieldList"),
         QStringLiteral("caption,nameua,tru,annot,vid,kst,dv,wd,tk,ca,az,rx,rz,flag1")},
        {QStringLiteral("FullFieldList"),
         QStringLiteral("caption,nameua,tru,tu,annot,vid,kst,dv,wd,kps,txf,tk,ca,az,rx,rz,xr,"
                        "ii,pi,orr,fpdf,flag1,flag2,flag4")},
        {QStringLiteral("ShortFieldList"),
         QStringLiteral("caption,nameua,vid,kst,dv,wd,ca,az,rx,rz,fpdf,flag1,flag2")},
        {QStringLiteral("GridFieldList"), QStringLiteral("flag1,flag2,caption,nameua,kst,dv")},
        {QStringLiteral("FavorFieldList"), QStringLiteral("flag1,flag2,flag3,flag4,txf")},
        {QStringLiteral("EditFieldList"),
         QStringLiteral("caption,nameua,tru,tu,annot,vid,kst,dv,wd,kps,txf,tk,ca,az,fpdf,flag1,"
                        "flag2,flag3,flag4")},
    };
    Column caption = text("caption", 60, "Позначення");
    caption.grshowhead = true;
    caption.grcolwidth = 150;
    Column nameua = text("nameua", 200, "Назва");
    nameua.grshowhead = true;
    nameua.grcolwidth = 420;
    if (encipher) {
        caption.enciphered = nameua.enciphered = true;
        caption.props.push_back({QStringLiteral("Cryption"), QStringLiteral("1")});
        nameua.props.push_back({QStringLiteral("Cryption"), QStringLiteral("1")});
    }
    Column kst = text("kst", 30, "Стан");
    kst.grshowhead = true;
    kst.grcolwidth = 110;
    Column dv = date("dv", "Дата введення в дію");
    dv.grshowhead = true;
    dv.grcolwidth = 80;
    Column flag3 = notListed(text("flag3", 5, "Позначка файлу документа"));
    flag3.nullable = true;
    Column flag2 = flag("flag2", "Коментарі", "flag2pic");
    flag2.nullable = true;
    Column flag4 = text("flag4", 5, "Змінено останнім оновленням",
                        {{QStringLiteral("True"), QStringLiteral("Picts\\16X16\\round_ok.png")},
                         {QStringLiteral("False"), QString()}});
    flag4.fieldtype = 7;
    flag4.grcolwidth = 20;
    // The order number, as the order tables' installer describes it: a long text.
    Column nzam =
        text("nzam", 20, "Номер замовлення", {{QStringLiteral("NotGrid"), QStringLiteral("1")}});
    nzam.fieldtype = 2;
    docs.columns = {
        notListed(text("id", 10, "Код документа")),
        iffColumn(),
        caption,
        nameua,
        memo("tru", "Назва російською"),
        memo("tu", "Назва англійською"),
        memo("annot", "Сфера застосування"),
        reference("vid", 8, "Вид документа", "vid", "id,name", "{name}", "Види документів"),
        kst,
        dv,
        date("wd", "Дата скасування"),
        number("kps", 5, "Кількість сторінок"),
        number("txf", 3, "Примірників у фонді"),
        reference("tk", 8, "Технічний комітет", "tk", "id,name", "{id} {name}",
                  "Технічні комітети"),
        text("fpdf", 60, "Файл документа",
             {{QStringLiteral("LinkTo"), QStringLiteral("docs_fpdf")}}),
        flag("flag1", "Інформаційна позначка", "flag1pic"),
        flag2,
        flag3,
        flag4,
        nzam,
    };
    const QString upperCaption =
        encipher ? QStringLiteral("UPPER(decr(caption))") : QStringLiteral("UPPER(caption)");
    const QString upperName =
        encipher ? QStringLiteral("UPPER(decr(nameua))") : QStringLiteral("UPPER(nameua)");
    docs.tags = {{QStringLiteral("Id"), QStringLiteral("id")},
                 {QStringLiteral("Iff"), QStringLiteral("iff")},
                 {QStringLiteral("CaptionInd"), upperCaption},
                 {QStringLiteral("NameUaInd"), upperName},
                 {QStringLiteral("Dv"), QStringLiteral("dv")}};
    out.push_back(docs);

    // Amendments, their files' flags and the issues that announced them.
    TableDesc az;
    az.name = QStringLiteral("docs_az");
    az.nameua = QStringLiteral("Зміни");
    az.rowtype = 5;
    az.owner = QStringLiteral("docs");
    az.listField = QStringLiteral("az");
    az.props = {{QStringLiteral("RefTable"), QStringLiteral("docs_az")},
                {QStringLiteral("KeyFieldName"), QStringLiteral("iff")},
                {QStringLiteral("DetailTemplate"), QStringLiteral("{az} від {dv}")},
                {QStringLiteral("TemplateDelimiter"), QStringLiteral("; ")},
                {QStringLiteral("ShortFieldList"), QStringLiteral("az,dv")},
                {QStringLiteral("FullFieldList"), QStringLiteral("az,dv,wd,pi")},
                {QStringLiteral("EditFieldList"), QStringLiteral("az,dv,wd,fpdf")}};
    az.columns = {iffColumn(),
                  notListed(text("id", 14, "Код зміни")),
                  text("az", 20, "Позначення зміни",
                       {{QStringLiteral("LinkTo"), QStringLiteral("docs_az_fpdf")}}),
                  date("dv", "Дата введення зміни"),
                  date("wd", "Дата скасування зміни"),
                  notListed(text("fpdf", 60, "Файл зміни"))};
    az.tags = {{QStringLiteral("Iff"), QStringLiteral("iff")},
               {QStringLiteral("Id"), QStringLiteral("id")}};
    out.push_back(az);

    TableDesc azpi;
    azpi.name = QStringLiteral("docs_az_pi");
    azpi.nameua = QStringLiteral("Опубліковано в ІПС");
    azpi.rowtype = 5;
    azpi.owner = QStringLiteral("docs_az");
    azpi.listField = QStringLiteral("pi");
    azpi.props = {{QStringLiteral("RefTable"), QStringLiteral("docs_az_pi")},
                  {QStringLiteral("KeyFieldName"), QStringLiteral("iff")},
                  {QStringLiteral("DetailTemplate"), QStringLiteral("{pi}")},
                  {QStringLiteral("ShortFieldList"), QStringLiteral("pi")},
                  {QStringLiteral("FullFieldList"), QStringLiteral("pi")}};
    azpi.columns = {iffColumn(), notListed(text("id", 14, "Код зміни")),
                    notListed(text("az", 20, "Позначення зміни")), text("pi", 20, "Випуск ІПС")};
    azpi.tags = {{QStringLiteral("Iff"), QStringLiteral("iff")}};
    out.push_back(azpi);

    TableDesc azfl;
    azfl.name = QStringLiteral("docs_az_fl");
    azfl.columns = {iffColumn(), text("az", 20, "Позначення зміни"),
                    text("fl", 2, "Позначка файлу")};
    azfl.tags = {{QStringLiteral("Iff"), QStringLiteral("iff")}};
    out.push_back(azfl);

    TableDesc ca = ownList("ca", "Класи МКС", true);
    ca.columns = {iffColumn(), reference("ca", 12, "Код класу", "knd", "id,caption",
                                         "{id} {caption}", "Класифікатор")};
    ca.tags.push_back({QStringLiteral("Ca"), QStringLiteral("ca")});
    out.push_back(ca);

    TableDesc rx = relatedList("rx", "Замінений на", "rx", "Замінюючий документ");
    // id: the iff of the replaced document, which the reports join on.
    rx.columns.insert(rx.columns.begin() + 1,
                      notListed(text("id", 10, "Код заміненого документа")));
    rx.tags.push_back({QStringLiteral("Id"), QStringLiteral("id")});
    out.push_back(rx);
    out.push_back(relatedList("rz", "Замінює", "rz", "Замінений документ"));
    out.push_back(relatedList("xr", "Нормативні посилання", "xr", "Документ, на який посилаються"));
    out.push_back(relatedList("ii", "Пов'язані документи", "ii", "Пов'язаний документ"));
    out.push_back(relatedList("pi", "Опубліковано в ІПС", "pi", "Випуск ІПС"));

    TableDesc orr = ownList("orr", "Розробники", false);
    orr.columns = {iffColumn(), text("orr", 120, "Розробник")};
    out.push_back(orr);

    TableDesc knd = treeTable("Класифікатор", "Код класу", "Код вищого класу", "Назва класу");
    out.push_back(knd);

    TableDesc states;
    states.name = QStringLiteral("kst");
    states.nameua = QStringLiteral("Стани документів");
    states.rowtype = -2;
    states.props = {{QStringLiteral("KeyFieldName"), QStringLiteral("kst")},
                    {QStringLiteral("EditFieldList"), QStringLiteral("kst")}};
    states.columns = {text("kst", 30, "Стан документа")};
    states.tags = {{QStringLiteral("Kst"), QStringLiteral("kst")}};
    out.push_back(states);

    // The designation prefixes the fund register counts under.
    TableDesc prefics;
    prefics.name = QStringLiteral("prefics");
    prefics.columns = {text("pref", 20, "Префікс позначення")};
    prefics.tags = {{QStringLiteral("Pref"), QStringLiteral("pref")}};
    out.push_back(prefics);

    out.push_back(referenceBook("vid", "Види документів", 8, 60));
    out.push_back(referenceBook("tk", "Технічні комітети", 8, 120));
    out.push_back(pictureTable("flag1pic"));
    out.push_back(pictureTable("flag2pic"));
    return out;
}

namespace {

// The documents table of a registry: its rows are invoices or clients.
TableDesc registryDocs(const char* nameua, const char* grid, std::vector<Column> columns) {
    TableDesc docs;
    docs.name = QStringLiteral("docs");
    docs.nameua = S(nameua);
    docs.rowtype = -1;
    const QString fields = S(grid);
    docs.props = {{QStringLiteral("RefTable"), QStringLiteral("docs")},
                  {QStringLiteral("KeyFieldName"), QStringLiteral("iff")},
                  {QStringLiteral("TypeCrypt"), QStringLiteral("1")},
                  {QStringLiteral("SearchFieldList"), QStringLiteral("caption,nameua,ca")},
                  {QStringLiteral("FullFieldList"), fields + QStringLiteral(",ca")},
                  {QStringLiteral("ShortFieldList"), fields},
                  {QStringLiteral("GridFieldList"), fields},
                  {QStringLiteral("EditFieldList"), fields}};
    docs.columns = {notListed(text("id", 10, "Код запису")), iffColumn()};
    for (Column& c : columns) {
        c.grshowhead = true;
        c.grcolwidth = c.length > 60 ? 300 : 110;
        docs.columns.push_back(std::move(c));
    }
    docs.columns.push_back(flag("flag1", "Інформаційна позначка", "flag1pic"));
    docs.tags = {{QStringLiteral("Id"), QStringLiteral("id")},
                 {QStringLiteral("Iff"), QStringLiteral("iff")},
                 {QStringLiteral("CaptionInd"), QStringLiteral("UPPER(caption)")},
                 {QStringLiteral("NameUaInd"), QStringLiteral("UPPER(nameua)")}};
    return docs;
}

TableDesc registryClasses(const char* nameua, std::vector<Column> extra) {
    TableDesc ca = ownList("ca", nameua, true);
    ca.columns = {iffColumn(), text("ca", 12, "Код продукту")};
    for (Column& c : extra) ca.columns.push_back(std::move(c));
    ca.tags.push_back({QStringLiteral("Ca"), QStringLiteral("ca")});
    return ca;
}

}  // namespace

std::vector<TableDesc> salesTables() {
    std::vector<TableDesc> out;
    Column sum = number("sumrah", 12, "Сума рахунку");
    sum.decimals = 2;
    out.push_back(
        registryDocs("Рахунки", "flag1,caption,nameua,indate,sumrah,kst",
                     {text("caption", 30, "Номер рахунку"), text("nameua", 120, "Замовник"),
                      date("indate", "Дата рахунку"), sum, text("kst", 30, "Стан")}));
    out.push_back(registryClasses("Продукція", {}));
    TableDesc prod;
    prod.name = QStringLiteral("docs_prod");
    prod.columns = {iffColumn(), text("prod", 12, "Код продукції"),
                    text("nameua", 254, "Назва продукції"), number("kps", 5, "Кількість"),
                    text("sumprod", 14, "Сума")};
    prod.tags = {{QStringLiteral("Iff"), QStringLiteral("iff")}};
    out.push_back(prod);
    TableDesc step;
    step.name = QStringLiteral("docs_step");
    Column sumdoc = number("sumdoc", 12, "Сума документа");
    sumdoc.decimals = 2;
    step.columns = {iffColumn(), text("typedoc", 30, "Вид документа"),
                    text("numdoc", 20, "Номер документа"), date("datedoc", "Дата документа"),
                    sumdoc};
    step.tags = {{QStringLiteral("Iff"), QStringLiteral("iff")}};
    out.push_back(step);
    out.push_back(treeTable("Продукція", "Код", "Код вищого рівня", "Назва"));
    out.push_back(pictureTable("flag1pic"));
    return out;
}

std::vector<TableDesc> clientTables() {
    std::vector<TableDesc> out;
    out.push_back(
        registryDocs("Клієнти", "flag1,caption,nameua,fullname,tel,adressur,krm",
                     {text("caption", 20, "Код клієнта"), text("nameua", 120, "Клієнт"),
                      text("fullname", 200, "Повна назва"), text("tel", 40, "Телефон"),
                      text("adressur", 200, "Юридична адреса"), text("krm", 5, "Робочих місць")}));
    out.push_back(registryClasses("Продукти клієнта", {text("but1", 60, "Оновлення до")}));
    out.push_back(treeTable("Продукти", "Код", "Код вищого рівня", "Назва"));
    out.push_back(pictureTable("flag1pic"));
    return out;
}

std::vector<DefinitionRow> definitionRows(const std::vector<TableDesc>& tables, bool encipher) {
    (void)encipher;  // the columns carry their own marks
    std::vector<DefinitionRow> rows;
    auto columnsOf = [&](const TableDesc& t) {
        for (const Column& c : t.columns) {
            if (c.fieldtype == 0) continue;
            DefinitionRow r;
            r.id = t.key() + QLatin1Char('_') + c.name;
            r.caption = c.name;
            r.nameua = c.nameua;
            r.tblname = t.key();
            r.fieldtype = c.fieldtype;
            r.values = propertyText(c.props);
            r.grshowhead = c.grshowhead;
            r.grcolwidth = c.grcolwidth;
            rows.push_back(r);
        }
    };
    // A table's row and columns, then the lists that belong to it, depth first.
    std::function<void(const TableDesc&)> describe = [&](const TableDesc& t) {
        DefinitionRow r;
        r.nameua = t.nameua;
        r.fieldtype = t.rowtype;
        r.values = propertyText(t.props);
        if (t.rowtype == 5) {
            r.id = t.key();
            r.caption = t.listField;
            r.tblname = t.owner;
        } else {
            r.id = t.name;
            r.caption = t.name;
            r.tblname = t.name;
        }
        rows.push_back(r);
        columnsOf(t);
        for (const TableDesc& child : tables)
            if (child.rowtype == 5 && child.owner == t.key()) describe(child);
    };
    for (const TableDesc& t : tables)
        if (t.rowtype == -1 || t.rowtype == -2) describe(t);
    return rows;
}

}  // namespace sampledb

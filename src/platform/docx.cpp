#include "platform/docx.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <QFile>
#include <QFileInfo>
#include <functional>

#include "platform/uniquename.h"

namespace platform {

namespace {

const char* const kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

const char* const kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

const char* const kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"word/document.xml\"/>"
    "</Relationships>";

const char* const kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:body><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>"
    "<w:pgMar w:top=\"1134\" w:right=\"850\" w:bottom=\"850\" w:left=\"1134\" w:header=\"708\" "
    "w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool isW(const xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, X(kW)) &&
           xmlStrEqual(n->name, X(name));
}

QString attrW(const xmlNode* n, const char* name) {
    xmlChar* v = xmlGetNsProp(n, X(name), X(kW));
    if (!v) return QString();
    const QString out = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

QList<xmlNode*> children(xmlNode* n, const char* name) {
    QList<xmlNode*> out;
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (isW(c, name)) out << c;
    return out;
}

void walk(xmlNode* n, const std::function<void(xmlNode*)>& visit) {
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        visit(c);
        walk(c, visit);
    }
}

QStringList lines(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return t.split(u'\n');
}

}  // namespace

struct DocxDocument::Impl {
    QList<std::pair<QString, QByteArray>> parts;  // every part but the parsed ones, in order
    xmlDocPtr doc = nullptr;
    xmlNsPtr w = nullptr;
    int nextBookmark = 100;
    // Page headers and footers, parsed so that their bookmarks can be filled.
    QList<std::pair<QString, xmlDocPtr>> side;

    ~Impl() {
        if (doc) xmlFreeDoc(doc);
        for (auto& [name, d] : side) xmlFreeDoc(d);
    }
    QByteArray* part(const QString& name) {
        for (auto& [n, bytes] : parts)
            if (n == name) return &bytes;
        return nullptr;
    }
    static bool isSide(const QString& entry) {
        return entry.startsWith(QLatin1String("word/header")) ||
               entry.startsWith(QLatin1String("word/footer"));
    }
    xmlNode* body() const {
        xmlNode* root = xmlDocGetRootElement(doc);
        for (xmlNode* c = root ? root->children : nullptr; c; c = c->next)
            if (isW(c, "body")) return c;
        return nullptr;
    }
    xmlNode* el(xmlNode* parent, const char* name) {
        return xmlNewChild(parent, w, X(name), nullptr);
    }
    void set(xmlNode* n, const char* attr, const QString& v) {
        xmlSetNsProp(n, w, X(attr), X(v.toUtf8().constData()));
    }
    // Puts a block before the section properties that end the body.
    void appendBlock(xmlNode* block) {
        xmlNode* b = body();
        xmlNode* last = b->last;
        while (last && last->type != XML_ELEMENT_NODE) last = last->prev;
        if (isW(last, "sectPr"))
            xmlAddPrevSibling(last, block);
        else
            xmlAddChild(b, block);
    }
    xmlNode* run(const QString& text, bool bold, int pointSize, xmlNode* rPrModel = nullptr) {
        xmlNode* r = xmlNewNode(w, X("r"));
        if (rPrModel) {
            xmlAddChild(r, xmlCopyNode(rPrModel, 1));
        } else if (bold || pointSize > 0) {
            xmlNode* pr = el(r, "rPr");
            if (bold) el(pr, "b");
            if (pointSize > 0) set(el(pr, "sz"), "val", QString::number(pointSize * 2));
        }
        xmlNode* t = xmlNewTextChild(r, w, X("t"), nullptr);
        xmlNodeAddContent(t, X(text.toUtf8().constData()));
        xmlSetProp(t, X("xml:space"), X("preserve"));
        return r;
    }
    xmlNode* paragraph(const QString& text, bool bold, int pointSize) {
        xmlNode* p = xmlNewNode(w, X("p"));
        if (!text.isEmpty()) xmlAddChild(p, run(text, bold, pointSize));
        return p;
    }
    bool load(const QByteArray& xml) {
        doc = xmlReadMemory(xml.constData(), int(xml.size()), "document.xml", nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOBLANKS);
        if (!doc || !body()) return false;
        w = xmlSearchNsByHref(doc, xmlDocGetRootElement(doc), X(kW));
        walk(body(), [&](xmlNode* n) {
            if (isW(n, "bookmarkStart"))
                nextBookmark = std::max(nextBookmark, attrW(n, "id").toInt() + 1);
        });
        return w != nullptr;
    }
};

DocxDocument::DocxDocument() : d_(std::make_unique<Impl>()) {}
DocxDocument::DocxDocument(DocxDocument&&) noexcept = default;
DocxDocument& DocxDocument::operator=(DocxDocument&&) noexcept = default;
DocxDocument::~DocxDocument() = default;

QString docxMimeType() {
    return QStringLiteral(
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
}

DocxDocument DocxDocument::blank() {
    DocxDocument d;
    d.d_->parts = {{QStringLiteral("[Content_Types].xml"), QByteArray(kContentTypes)},
                   {QStringLiteral("_rels/.rels"), QByteArray(kRels)}};
    d.d_->load(QByteArray(kDocument));
    return d;
}

Result<DocxDocument> DocxDocument::open(const QString& path) {
    using R = Result<DocxDocument>;
    unzFile z = unzOpen64(QFile::encodeName(path).constData());
    if (!z) return R::fail(QStringLiteral("Не вдалося відкрити документ ") + path);
    DocxDocument d;
    QByteArray main;
    bool ok = unzGoToFirstFile(z) == UNZ_OK;
    while (ok) {
        char name[1024];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            unzOpenCurrentFile(z) != UNZ_OK) {
            ok = false;
            break;
        }
        QByteArray bytes;
        char buf[65536];
        int n;
        while ((n = unzReadCurrentFile(z, buf, sizeof buf)) > 0) bytes.append(buf, n);
        unzCloseCurrentFile(z);
        if (n < 0) {
            ok = false;
            break;
        }
        const QString entry = QString::fromUtf8(name);
        if (entry == QLatin1String("word/document.xml")) {
            main = bytes;
        } else if (Impl::isSide(entry) && entry.endsWith(QLatin1String(".xml"))) {
            xmlDocPtr side = xmlReadMemory(bytes.constData(), int(bytes.size()), "side.xml",
                                           nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
            if (side)
                d.d_->side.push_back({entry, side});
            else
                d.d_->parts.push_back({entry, bytes});
        } else {
            d.d_->parts.push_back({entry, bytes});
        }
        const int next = unzGoToNextFile(z);
        if (next == UNZ_END_OF_LIST_OF_FILE) break;
        ok = next == UNZ_OK;
    }
    unzClose(z);
    if (!ok || main.isEmpty() || !d.d_->load(main))
        return R::fail(QStringLiteral("Документ пошкоджений: ") + path);
    return R(std::move(d));
}

void DocxDocument::addParagraph(const QString& text, bool bold, int pointSize) {
    for (const QString& line : lines(text)) d_->appendBlock(d_->paragraph(line, bold, pointSize));
}

void DocxDocument::addParagraph(const QList<Piece>& pieces) {
    xmlNode* p = xmlNewNode(d_->w, X("p"));
    for (const Piece& piece : pieces) {
        if (!piece.text.isEmpty()) xmlAddChild(p, d_->run(piece.text, piece.bold, 0));
        if (!piece.bookmark.isEmpty()) {
            const QString id = QString::number(d_->nextBookmark++);
            xmlNode* s = d_->el(p, "bookmarkStart");
            d_->set(s, "id", id);
            d_->set(s, "name", piece.bookmark);
            d_->set(d_->el(p, "bookmarkEnd"), "id", id);
        }
    }
    d_->appendBlock(p);
}

void DocxDocument::addTable(const QList<QStringList>& rows, bool headingRow,
                            const QList<int>& widths) {
    TableStyle style;
    style.headingRow = headingRow;
    style.widths = widths;
    addTable(rows, style);
}

void DocxDocument::addTable(const QList<QStringList>& rows, const TableStyle& style) {
    int columns = 0;
    for (const QStringList& r : rows) columns = std::max(columns, int(r.size()));
    if (columns == 0) return;
    QList<int> w = style.widths;
    while (w.size() < columns) w << 14800 / columns;
    xmlNode* tbl = xmlNewNode(d_->w, X("tbl"));
    xmlNode* pr = d_->el(tbl, "tblPr");
    xmlNode* tw = d_->el(pr, "tblW");
    d_->set(tw, "w", QStringLiteral("0"));
    d_->set(tw, "type", QStringLiteral("auto"));
    xmlNode* borders = d_->el(pr, "tblBorders");
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        xmlNode* b = d_->el(borders, side);
        d_->set(b, "val", QStringLiteral("single"));
        d_->set(b, "sz", QStringLiteral("4"));
        d_->set(b, "space", QStringLiteral("0"));
        d_->set(b, "color", QStringLiteral("000000"));
    }
    xmlNode* grid = d_->el(tbl, "tblGrid");
    for (int c = 0; c < columns; ++c) d_->set(d_->el(grid, "gridCol"), "w", QString::number(w[c]));
    // The attribute texts every cell repeats, made once.
    QList<QByteArray> widthText;
    for (int c = 0; c < columns; ++c) widthText << QByteArray::number(w[c]);
    const QByteArray font = style.fontName.toUtf8();
    const QByteArray size = QByteArray::number(style.pointSize * 2);
    auto attr = [this](xmlNode* n, const char* name, const char* value) {
        xmlNewNsProp(n, d_->w, X(name), X(value));
    };
    for (int r = 0; r < rows.size(); ++r) {
        xmlNode* tr = d_->el(tbl, "tr");
        if (style.headingRow && r == 0) d_->el(d_->el(tr, "trPr"), "tblHeader");
        for (int c = 0; c < columns; ++c) {
            xmlNode* tc = d_->el(tr, "tc");
            xmlNode* tcPr = d_->el(tc, "tcPr");
            xmlNode* tcw = d_->el(tcPr, "tcW");
            attr(tcw, "w", widthText[c].constData());
            attr(tcw, "type", "dxa");
            if (style.doubleRule && r == 0) {
                xmlNode* b = d_->el(d_->el(tcPr, "tcBorders"), "bottom");
                attr(b, "val", "double");
                attr(b, "sz", "4");
                attr(b, "space", "0");
                attr(b, "color", "000000");
            }
            const bool bold = (style.headingRow && r == 0) || style.boldCells.contains({r, c});
            const bool italic = style.italicCells.contains({r, c});
            const QString& text = c < rows[r].size() ? rows[r][c] : QString();
            const QStringList parts =
                text.contains(u'\n') || text.contains(u'\r') ? lines(text) : QStringList{text};
            for (const QString& line : parts) {
                xmlNode* p = xmlNewChild(tc, d_->w, X("p"), nullptr);
                if (line.isEmpty()) continue;
                xmlNode* run = xmlNewChild(p, d_->w, X("r"), nullptr);
                if (!font.isEmpty() || bold || italic || style.pointSize > 0) {
                    xmlNode* rPr = d_->el(run, "rPr");
                    if (!font.isEmpty()) {
                        xmlNode* f = d_->el(rPr, "rFonts");
                        for (const char* a : {"ascii", "hAnsi", "cs"}) attr(f, a, font.constData());
                    }
                    if (bold) d_->el(rPr, "b");
                    if (italic) d_->el(rPr, "i");
                    if (style.pointSize > 0) attr(d_->el(rPr, "sz"), "val", size.constData());
                }
                xmlNode* t = xmlNewChild(run, d_->w, X("t"), nullptr);
                const QByteArray utf8 = line.toUtf8();
                xmlNodeAddContentLen(t, X(utf8.constData()), int(utf8.size()));
                xmlSetProp(t, X("xml:space"), X("preserve"));
            }
        }
    }
    d_->appendBlock(tbl);
}

namespace {
QString xmlText(const QString& s) { return s.toHtmlEscaped(); }
}  // namespace

void DocxDocument::setHeader(const QList<Piece>& pieces) {
    // The header part, its relationship from the main part and its content type.
    int n = 1;
    auto taken = [&](int k) {
        const QString name = QStringLiteral("word/header%1.xml").arg(k);
        for (const auto& [e, doc] : d_->side)
            if (e == name) return true;
        return d_->part(name) != nullptr;
    };
    while (taken(n)) ++n;
    const QString file = QStringLiteral("header%1.xml").arg(n);
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p>");
    for (const Piece& piece : pieces) {
        if (!piece.text.isEmpty())
            xml += QStringLiteral("<w:r>") +
                   (piece.bold ? QStringLiteral("<w:rPr><w:b/></w:rPr>") : QString()) +
                   QStringLiteral("<w:t xml:space=\"preserve\">") + xmlText(piece.text) +
                   QStringLiteral("</w:t></w:r>");
        if (!piece.bookmark.isEmpty()) {
            const QString id = QString::number(d_->nextBookmark++);
            xml += QStringLiteral("<w:bookmarkStart w:id=\"%1\" w:name=\"%2\"/>"
                                  "<w:bookmarkEnd w:id=\"%1\"/>")
                       .arg(id, xmlText(piece.bookmark));
        }
    }
    xml += QStringLiteral("</w:p></w:hdr>");
    const QByteArray bytes = xml.toUtf8();
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "header.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!doc) return;
    d_->side.push_back({QStringLiteral("word/") + file, doc});

    const QString relsName = QStringLiteral("word/_rels/document.xml.rels");
    if (!d_->part(relsName))
        d_->parts.push_back(
            {relsName, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/"
                                  "package/2006/relationships\"></Relationships>")});
    QByteArray* rels = d_->part(relsName);
    int rid = 1;
    while (rels->contains(QStringLiteral("Id=\"rIdH%1\"").arg(rid).toUtf8())) ++rid;
    const QString relId = QStringLiteral("rIdH%1").arg(rid);
    const QByteArray rel =
        QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/"
                       "officeDocument/2006/relationships/header\" Target=\"%2\"/>")
            .arg(relId, file)
            .toUtf8();
    rels->insert(rels->lastIndexOf("</Relationships>"), rel);
    if (QByteArray* types = d_->part(QStringLiteral("[Content_Types].xml")))
        types->insert(types->lastIndexOf("</Types>"),
                      QStringLiteral("<Override PartName=\"/word/%1\" ContentType=\"application/"
                                     "vnd.openxmlformats-officedocument.wordprocessingml.header+"
                                     "xml\"/>")
                          .arg(file)
                          .toUtf8());
    // The section's header reference; relationship ids live in their own namespace.
    xmlNode* sect = nullptr;
    for (xmlNode* c = d_->body()->children; c; c = c->next)
        if (isW(c, "sectPr")) sect = c;
    if (!sect) {
        sect = xmlNewNode(d_->w, X("sectPr"));
        xmlAddChild(d_->body(), sect);
    }
    xmlNode* ref = xmlNewNode(d_->w, X("headerReference"));
    d_->set(ref, "type", QStringLiteral("default"));
    xmlNsPtr r = xmlSearchNsByHref(
        d_->doc, xmlDocGetRootElement(d_->doc),
        X("http://schemas.openxmlformats.org/officeDocument/2006/relationships"));
    if (!r)
        r = xmlNewNs(xmlDocGetRootElement(d_->doc),
                     X("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
                     X("r"));
    xmlSetNsProp(ref, r, X("id"), X(relId.toUtf8().constData()));
    if (sect->children)
        xmlAddPrevSibling(sect->children, ref);
    else
        xmlAddChild(sect, ref);
}

namespace {
QList<xmlNode*> tablesOf(xmlNode* body) {
    QList<xmlNode*> out;
    walk(body, [&](xmlNode* n) {
        if (isW(n, "tbl")) out << n;
    });
    return out;
}
}  // namespace

int DocxDocument::tableCount() const { return int(tablesOf(d_->body()).size()); }

namespace {
// Puts the texts after each cell's contents (a line break starts a new paragraph of the cell),
// keeping the cell's own run properties.
void fillCells(xmlNode* tr, const QStringList& values,
               const std::function<xmlNode*(const QString&, xmlNode*)>& run, xmlNsPtr w) {
    const QList<xmlNode*> cells = children(tr, "tc");
    for (int c = 0; c < cells.size() && c < values.size(); ++c) {
        QList<xmlNode*> ps = children(cells[c], "p");
        xmlNode* p = ps.isEmpty() ? xmlNewChild(cells[c], w, X("p"), nullptr) : ps.last();
        xmlNode* rPr = nullptr;
        for (xmlNode* r : children(p, "r"))
            for (xmlNode* k : children(r, "rPr")) rPr = rPr ? rPr : k;
        xmlNode* pPr = children(p, "pPr").value(0, nullptr);
        const QStringList ls = lines(values[c]);
        for (int i = 0; i < ls.size(); ++i) {
            if (i > 0) {
                xmlNode* np = xmlNewNode(w, X("p"));
                if (pPr) xmlAddChild(np, xmlCopyNode(pPr, 1));
                xmlAddNextSibling(p, np);
                p = np;
            }
            if (!ls[i].isEmpty()) xmlAddChild(p, run(ls[i], rPr));
        }
    }
}
}  // namespace

int DocxDocument::rowCount(int table) const {
    const QList<xmlNode*> tables = tablesOf(d_->body());
    if (table < 0 || table >= tables.size()) return -1;
    return int(children(tables[table], "tr").size());
}

Status DocxDocument::insertRows(int table, int modelRow, const QList<QStringList>& rows) {
    return copyRows(table, modelRow, rows, false);
}

Status DocxDocument::copyRows(int table, int modelRow, const QList<QStringList>& rows,
                              bool keepText) {
    const QList<xmlNode*> tables = tablesOf(d_->body());
    if (table < 0 || table >= tables.size())
        return Status::fail(QStringLiteral("У шаблоні немає таблиці %1").arg(table + 1));
    const QList<xmlNode*> trs = children(tables[table], "tr");
    if (modelRow < 0 || modelRow >= trs.size())
        return Status::fail(QStringLiteral("У таблиці шаблону немає рядка %1").arg(modelRow + 1));
    xmlNode* model = trs[modelRow];
    auto run = [this](const QString& text, xmlNode* rPr) { return d_->run(text, false, 0, rPr); };
    for (const QStringList& values : rows) {
        xmlNode* tr = xmlCopyNode(model, 1);
        // A new row takes the model's formatting, not its texts.
        if (!keepText) walk(tr, [](xmlNode* n) {
            if (isW(n, "t")) xmlNodeSetContent(n, X(""));
        });
        fillCells(tr, values, run, d_->w);
        xmlAddPrevSibling(model, tr);
    }
    return Status::ok();
}

Status DocxDocument::fillTable(int table, int modelRow, const QList<QStringList>& rows) {
    if (Status s = copyRows(table, modelRow, rows, true); !s) return s;
    xmlNode* model = children(tablesOf(d_->body())[table], "tr")[modelRow + rows.size()];
    xmlUnlinkNode(model);
    xmlFreeNode(model);
    return Status::ok();
}

Status DocxDocument::fillRow(int table, int row, const QStringList& values) {
    const QList<xmlNode*> tables = tablesOf(d_->body());
    if (table < 0 || table >= tables.size())
        return Status::fail(QStringLiteral("У шаблоні немає таблиці %1").arg(table + 1));
    const QList<xmlNode*> trs = children(tables[table], "tr");
    if (row < 0 || row >= trs.size())
        return Status::fail(QStringLiteral("У таблиці шаблону немає рядка %1").arg(row + 1));
    fillCells(
        trs[row], values,
        [this](const QString& text, xmlNode* rPr) { return d_->run(text, false, 0, rPr); },
        d_->w);
    return Status::ok();
}

Status DocxDocument::fillBookmark(const QString& name, const QString& text) {
    // Names are unique in a document: the small headers and footers go first, so that a
    // bookmark there costs no walk through a long body.
    QList<xmlNode*> roots;
    for (const auto& [entry, doc] : d_->side) roots << xmlDocGetRootElement(doc);
    roots << d_->body();
    for (xmlNode* root : roots) {
        xmlNode* start = nullptr;
        walk(root, [&](xmlNode* n) {
            if (!start && isW(n, "bookmarkStart") && attrW(n, "name") == name) start = n;
        });
        if (!start) continue;
        const QString id = attrW(start, "id");
        xmlNode* end = nullptr;
        walk(root, [&](xmlNode* n) {
            if (!end && isW(n, "bookmarkEnd") && attrW(n, "id") == id) end = n;
        });
        // Nodes of a header belong to its own document and namespace.
        xmlNsPtr ns = start->ns;
        xmlNode* after = end && end->parent && isW(end->parent, "p") ? end : start;
        xmlNode* r = xmlNewNode(ns, X("r"));
        xmlNode* t = xmlNewTextChild(r, ns, X("t"), nullptr);
        xmlNodeAddContent(t, X(text.toUtf8().constData()));
        xmlSetProp(t, X("xml:space"), X("preserve"));
        if (isW(after->parent, "p")) {
            xmlAddNextSibling(after, r);
        } else {
            // A bookmark between blocks: the text becomes a paragraph of its own.
            xmlNode* p = xmlNewNode(ns, X("p"));
            xmlAddChild(p, r);
            xmlAddNextSibling(after, p);
        }
        return Status::ok();
    }
    return Status::fail(QStringLiteral("У шаблоні немає закладки ") + name);
}

QString DocxDocument::plainText() const {
    QString out;
    std::function<void(xmlNode*)> text = [&](xmlNode* n) {
        for (xmlNode* c = n->children; c; c = c->next) {
            if (isW(c, "t")) {
                xmlChar* s = xmlNodeGetContent(c);
                out += QString::fromUtf8(reinterpret_cast<const char*>(s));
                xmlFree(s);
            } else if (c->type == XML_ELEMENT_NODE) {
                text(c);
                if (isW(c, "p")) out += u'\n';
                if (isW(c, "tc")) out += u'\t';
            }
        }
    };
    text(d_->body());
    return out;
}

Status DocxDocument::save(const QString& path) const {
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(d_->doc, &mem, &size, "UTF-8");
    if (!mem) return Status::fail(QStringLiteral("Не вдалося записати документ ") + path);
    const QByteArray main(reinterpret_cast<const char*>(mem), size);
    xmlFree(mem);
    const QString tmp = path + QStringLiteral(".") + uniqueName() + QStringLiteral(".tmp");
    zipFile z = zipOpen64(QFile::encodeName(tmp).constData(), APPEND_STATUS_CREATE);
    if (!z) return Status::fail(QStringLiteral("Не вдалося записати документ ") + path);
    bool ok = true;
    auto put = [&](const QString& name, const QByteArray& bytes) {
        zip_fileinfo info{};
        ok = ok &&
             zipOpenNewFileInZip64(z, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0,
                                   nullptr, Z_DEFLATED,
                                   // A long list packs fast; its text deflates well anyway.
                                   bytes.size() > (8 << 20) ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION,
                                   0) == ZIP_OK &&
             zipWriteInFileInZip(z, bytes.constData(), unsigned(bytes.size())) == ZIP_OK &&
             zipCloseFileInZip(z) == ZIP_OK;
    };
    // The content types come first, as readers expect.
    for (const auto& [name, bytes] : d_->parts)
        if (name == QLatin1String("[Content_Types].xml")) put(name, bytes);
    put(QStringLiteral("word/document.xml"), main);
    for (const auto& [name, doc] : d_->side) {
        xmlChar* m = nullptr;
        int n = 0;
        xmlDocDumpMemoryEnc(doc, &m, &n, "UTF-8");
        if (!m) {
            ok = false;
            continue;
        }
        put(name, QByteArray(reinterpret_cast<const char*>(m), n));
        xmlFree(m);
    }
    for (const auto& [name, bytes] : d_->parts)
        if (name != QLatin1String("[Content_Types].xml")) put(name, bytes);
    ok = zipClose(z, nullptr) == ZIP_OK && ok;
    if (!ok) {
        QFile::remove(tmp);
        return Status::fail(QStringLiteral("Не вдалося записати документ ") + path);
    }
    QFile::remove(path);
    if (!QFile::rename(tmp, path)) {
        QFile::remove(tmp);
        return Status::fail(QStringLiteral("Не вдалося записати документ ") + path);
    }
    return Status::ok();
}

}  // namespace platform

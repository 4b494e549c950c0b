#include "platform/docx.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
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

// The text without the characters XML cannot hold (control characters but tab and line
// breaks, and the two non-characters): written raw they make the part unreadable.
QString xmlSafe(const QString& text) {
    auto bad = [](QChar ch) {
        const char16_t c = ch.unicode();
        return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
    };
    if (std::none_of(text.begin(), text.end(), bad)) return text;
    QString out;
    out.reserve(text.size());
    for (QChar ch : text)
        if (!bad(ch)) out += ch;
    return out;
}

QByteArray utf8(const QString& text) { return xmlSafe(text).toUtf8(); }

// The lines of a cell's text, each a paragraph of its own.
QStringList cellLines(const QString& text) {
    const QString safe = xmlSafe(text);
    return safe.contains(u'\n') || safe.contains(u'\r') ? lines(safe) : QStringList{safe};
}

}  // namespace

struct DocxDocument::Impl {
    QList<std::pair<QString, QByteArray>> parts;  // every part but the parsed ones, in order
    xmlDocPtr doc = nullptr;
    xmlNsPtr w = nullptr;
    int nextBookmark = 100;
    // Page headers and footers, parsed so that their bookmarks can be filled.
    QList<std::pair<QString, xmlDocPtr>> side;
    // Tables built from rows stand in the tree as empty placeholders marked by an attribute;
    // saving writes their rows as text where the placeholder stands, many times quicker for
    // long lists than nodes per cell. A table that is edited becomes nodes first.
    struct Built {
        QList<QStringList> rows;
        TableStyle style;
        int columns = 0;
    };
    QHash<xmlNode*, Built> built;
    int nextBuilt = 0;
    QByteArray builtMark = "vessar-splice-" + uniqueName().toLatin1();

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
        xmlSetNsProp(n, w, X(attr), X(utf8(v).constData()));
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
    // The table's nodes, made now if it was built from rows.
    xmlNode* nodes(xmlNode* tbl) {
        auto it = built.find(tbl);
        if (it == built.end()) return tbl;
        const Built b = std::move(*it);
        built.erase(it);
        xmlUnsetProp(tbl, X(builtMark.constData()));
        buildTable(tbl, b);
        return tbl;
    }
    void buildTable(xmlNode* tbl, const Built& b);
    // Writes the table as the serializer would write its nodes.
    bool writeTable(const Built& b, const std::function<bool(const char*, qsizetype)>& out) const;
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
        xmlNodeAddContent(t, X(utf8(text).constData()));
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
    xmlNode* tbl = xmlNewNode(d_->w, X("tbl"));
    xmlNewProp(tbl, X(d_->builtMark.constData()),
               X(QByteArray::number(d_->nextBuilt++).constData()));
    d_->built.insert(tbl, {rows, style, columns});
    d_->appendBlock(tbl);
}

namespace {
// The widths of the columns, equal over the page where none are given.
QList<int> columnWidths(const DocxDocument::TableStyle& style, int columns) {
    QList<int> w = style.widths;
    while (w.size() < columns) w << 14800 / columns;
    return w;
}

bool inCells(const QList<std::pair<int, int>>& cells, int r, int c) {
    return !cells.isEmpty() && cells.contains({r, c});
}
}  // namespace

void DocxDocument::Impl::buildTable(xmlNode* tbl, const Built& b) {
    const TableStyle& style = b.style;
    const int columns = b.columns;
    const QList<int> wd = columnWidths(style, columns);
    xmlNode* pr = el(tbl, "tblPr");
    xmlNode* tw = el(pr, "tblW");
    set(tw, "w", QStringLiteral("0"));
    set(tw, "type", QStringLiteral("auto"));
    xmlNode* borders = el(pr, "tblBorders");
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        xmlNode* n = el(borders, side);
        set(n, "val", QStringLiteral("single"));
        set(n, "sz", QStringLiteral("4"));
        set(n, "space", QStringLiteral("0"));
        set(n, "color", QStringLiteral("000000"));
    }
    xmlNode* grid = el(tbl, "tblGrid");
    for (int c = 0; c < columns; ++c) set(el(grid, "gridCol"), "w", QString::number(wd[c]));
    const QByteArray font = utf8(style.fontName);
    const QByteArray size = QByteArray::number(style.pointSize * 2);
    auto attr = [this](xmlNode* n, const char* name, const QByteArray& value) {
        xmlNewNsProp(n, w, X(name), X(value.constData()));
    };
    for (int r = 0; r < b.rows.size(); ++r) {
        xmlNode* tr = el(tbl, "tr");
        if (style.headingRow && r == 0) el(el(tr, "trPr"), "tblHeader");
        for (int c = 0; c < columns; ++c) {
            xmlNode* tc = el(tr, "tc");
            xmlNode* tcPr = el(tc, "tcPr");
            xmlNode* tcw = el(tcPr, "tcW");
            attr(tcw, "w", QByteArray::number(wd[c]));
            attr(tcw, "type", "dxa");
            if (style.doubleRule && r == 0) {
                xmlNode* n = el(el(tcPr, "tcBorders"), "bottom");
                attr(n, "val", "double");
                attr(n, "sz", "4");
                attr(n, "space", "0");
                attr(n, "color", "000000");
            }
            const bool bold = (style.headingRow && r == 0) || inCells(style.boldCells, r, c);
            const bool italic = inCells(style.italicCells, r, c);
            for (const QString& line : cellLines(b.rows[r].value(c))) {
                xmlNode* p = xmlNewChild(tc, w, X("p"), nullptr);
                if (line.isEmpty()) continue;
                xmlNode* run = xmlNewChild(p, w, X("r"), nullptr);
                if (!font.isEmpty() || bold || italic || style.pointSize > 0) {
                    xmlNode* rPr = el(run, "rPr");
                    if (!font.isEmpty()) {
                        xmlNode* f = el(rPr, "rFonts");
                        for (const char* a : {"ascii", "hAnsi", "cs"}) attr(f, a, font);
                    }
                    if (bold) el(rPr, "b");
                    if (italic) el(rPr, "i");
                    if (style.pointSize > 0) attr(el(rPr, "sz"), "val", size);
                }
                xmlNode* t = xmlNewChild(run, w, X("t"), nullptr);
                const QByteArray bytes = line.toUtf8();
                xmlNodeAddContentLen(t, X(bytes.constData()), int(bytes.size()));
                xmlSetProp(t, X("xml:space"), X("preserve"));
            }
        }
    }
}

bool DocxDocument::Impl::writeTable(const Built& b,
                                    const std::function<bool(const char*, qsizetype)>& out) const {
    const TableStyle& style = b.style;
    const int columns = b.columns;
    const QList<int> wd = columnWidths(style, columns);
    const QByteArray pfx =
        w->prefix ? QByteArray(reinterpret_cast<const char*>(w->prefix)) + ':' : QByteArray();
    // An attribute value as the serializer escapes it in this document.
    auto attrText = [this](const QByteArray& v) {
        xmlBufferPtr buf = xmlBufferCreate();
        xmlAttrSerializeTxtContent(buf, doc, nullptr, X(v.constData()));
        const QByteArray text(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                              xmlBufferLength(buf));
        xmlBufferFree(buf);
        return text;
    };
    auto tag = [&](const char* name) { return '<' + pfx + name; };
    auto a = [&](const char* name, const QByteArray& value) {
        return ' ' + pfx + name + "=\"" + value + '"';
    };
    QByteArray buf;
    buf.reserve(1 << 20);
    bool ok = true;
    auto flush = [&] {
        ok = ok && out(buf.constData(), buf.size());
        buf.clear();
    };

    buf += tag("tbl") + '>' + tag("tblPr") + '>' + tag("tblW") + a("w", "0") + a("type", "auto") +
           "/>" + tag("tblBorders") + '>';
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        buf += tag(side) + a("val", "single") + a("sz", "4") + a("space", "0") +
               a("color", "000000") + "/>";
    buf += "</" + pfx + "tblBorders></" + pfx + "tblPr>" + tag("tblGrid") + '>';
    for (int c = 0; c < columns; ++c)
        buf += tag("gridCol") + a("w", QByteArray::number(wd[c])) + "/>";
    buf += "</" + pfx + "tblGrid>";

    // The texts every row repeats, made once: the cell starts of the first and the other
    // rows, and the run properties by bold and italic.
    QList<QByteArray> cellStart[2];
    for (int first = 0; first < 2; ++first)
        for (int c = 0; c < columns; ++c) {
            QByteArray t = tag("tc") + '>' + tag("tcPr") + '>' + tag("tcW") +
                           a("w", QByteArray::number(wd[c])) + a("type", "dxa") + "/>";
            if (style.doubleRule && first)
                t += tag("tcBorders") + '>' + tag("bottom") + a("val", "double") + a("sz", "4") +
                     a("space", "0") + a("color", "000000") + "/></" + pfx + "tcBorders>";
            t += "</" + pfx + "tcPr>";
            cellStart[first] << t;
        }
    const QByteArray font = attrText(utf8(style.fontName));
    QByteArray runStart[2][2];
    for (int bold = 0; bold < 2; ++bold)
        for (int italic = 0; italic < 2; ++italic) {
            QByteArray t = tag("p") + '>' + tag("r") + '>';
            if (!font.isEmpty() || bold || italic || style.pointSize > 0) {
                t += tag("rPr") + '>';
                if (!font.isEmpty())
                    t += tag("rFonts") + a("ascii", font) + a("hAnsi", font) + a("cs", font) + "/>";
                if (bold) t += tag("b") + "/>";
                if (italic) t += tag("i") + "/>";
                if (style.pointSize > 0)
                    t += tag("sz") + a("val", QByteArray::number(style.pointSize * 2)) + "/>";
                t += "</" + pfx + "rPr>";
            }
            t += tag("t") + " xml:space=\"preserve\">";
            runStart[bold][italic] = t;
        }
    const QByteArray runEnd = "</" + pfx + "t></" + pfx + "r></" + pfx + "p>";
    const QByteArray emptyParagraph = tag("p") + "/>";
    const QByteArray cellEnd = "</" + pfx + "tc>";
    const QByteArray rowEnd = "</" + pfx + "tr>";
    const QByteArray rowStart = tag("tr") + '>';
    const QByteArray headingRowStart =
        tag("tr") + '>' + tag("trPr") + '>' + tag("tblHeader") + "/></" + pfx + "trPr>";

    for (int r = 0; r < b.rows.size() && ok; ++r) {
        const bool heading = style.headingRow && r == 0;
        buf += heading ? headingRowStart : rowStart;
        const QStringList& row = b.rows[r];
        for (int c = 0; c < columns; ++c) {
            buf += cellStart[r == 0][c];
            const bool bold = heading || inCells(style.boldCells, r, c);
            const bool italic = inCells(style.italicCells, r, c);
            for (const QString& line : cellLines(row.value(c))) {
                if (line.isEmpty()) {
                    buf += emptyParagraph;
                    continue;
                }
                buf += runStart[bold][italic];
                // Text as the serializer escapes it.
                const QByteArray bytes = line.toUtf8();
                const char* s = bytes.constData();
                const char* e = s + bytes.size();
                const char* plain = s;
                for (const char* q = s; q < e; ++q) {
                    const char* ref = nullptr;
                    switch (*q) {
                        case '<':
                            ref = "&lt;";
                            break;
                        case '>':
                            ref = "&gt;";
                            break;
                        case '&':
                            ref = "&amp;";
                            break;
                        case '\r':
                            ref = "&#13;";
                            break;
                        default:
                            continue;
                    }
                    buf.append(plain, q - plain);
                    buf += ref;
                    plain = q + 1;
                }
                buf.append(plain, e - plain);
                buf += runEnd;
            }
            buf += cellEnd;
        }
        buf += rowEnd;
        if (buf.size() >= (1 << 20)) flush();
    }
    buf += "</" + pfx + "tbl>";
    flush();
    return ok;
}

namespace {
QString xmlText(const QString& s) { return xmlSafe(s).toHtmlEscaped(); }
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
            xml += QStringLiteral(
                       "<w:bookmarkStart w:id=\"%1\" w:name=\"%2\"/>"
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
    const QByteArray rel = QStringLiteral(
                               "<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/"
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
    xmlNsPtr r =
        xmlSearchNsByHref(d_->doc, xmlDocGetRootElement(d_->doc),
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
    if (auto it = d_->built.constFind(tables[table]); it != d_->built.constEnd())
        return int(it->rows.size());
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
    const QList<xmlNode*> trs = children(d_->nodes(tables[table]), "tr");
    if (modelRow < 0 || modelRow >= trs.size())
        return Status::fail(QStringLiteral("У таблиці шаблону немає рядка %1").arg(modelRow + 1));
    xmlNode* model = trs[modelRow];
    auto run = [this](const QString& text, xmlNode* rPr) { return d_->run(text, false, 0, rPr); };
    for (const QStringList& values : rows) {
        xmlNode* tr = xmlCopyNode(model, 1);
        // A new row takes the model's formatting, not its texts.
        if (!keepText)
            walk(tr, [](xmlNode* n) {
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
    const QList<xmlNode*> trs = children(d_->nodes(tables[table]), "tr");
    if (row < 0 || row >= trs.size())
        return Status::fail(QStringLiteral("У таблиці шаблону немає рядка %1").arg(row + 1));
    fillCells(
        trs[row], values,
        [this](const QString& text, xmlNode* rPr) { return d_->run(text, false, 0, rPr); }, d_->w);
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
        xmlNodeAddContent(t, X(utf8(text).constData()));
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
            } else if (auto b = d_->built.constFind(c); b != d_->built.constEnd()) {
                for (const QStringList& row : b->rows) {
                    for (int k = 0; k < b->columns; ++k) {
                        for (const QString& line : cellLines(row.value(k))) out += line + u'\n';
                        out += u'\t';
                    }
                }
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

Status DocxDocument::save(const QString& path) const { return save(path, {}); }

Status DocxDocument::save(const QString& path, const std::function<bool()>& stop) const {
    const QString failed = QStringLiteral("Не вдалося записати документ ") + path;
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(d_->doc, &mem, &size, "UTF-8");
    if (!mem) return Status::fail(failed);
    const QByteArray main(reinterpret_cast<const char*>(mem), size);
    xmlFree(mem);
    // Where the built tables' placeholders stand in the main part, in document order.
    struct Splice {
        qsizetype from, to;
        const Impl::Built* table;
    };
    QList<Splice> splices;
    qsizetype mainSize = main.size();
    for (auto it = d_->built.cbegin(); it != d_->built.cend(); ++it) {
        xmlChar* v = xmlGetProp(it.key(), X(d_->builtMark.constData()));
        const QByteArray mark =
            ' ' + d_->builtMark + "=\"" + reinterpret_cast<const char*>(v) + '"';
        xmlFree(v);
        const qsizetype at = main.indexOf(mark);
        const qsizetype from = at < 0 ? -1 : main.lastIndexOf('<', at);
        const qsizetype to = at < 0 ? -1 : main.indexOf("/>", at);
        if (from < 0 || to < 0) return Status::fail(failed);
        splices.push_back({from, to + 2, &it.value()});
        mainSize += it->rows.size() * it->columns * 200;
    }
    std::sort(splices.begin(), splices.end(),
              [](const Splice& a, const Splice& b) { return a.from < b.from; });

    const QString tmp = path + QStringLiteral(".") + uniqueName() + QStringLiteral(".tmp");
    zipFile z = zipOpen64(QFile::encodeName(tmp).constData(), APPEND_STATUS_CREATE);
    if (!z) return Status::fail(failed);
    bool ok = true;
    auto write = [&](const char* bytes, qsizetype n) {
        if (stop && stop()) ok = false;
        for (qsizetype done = 0; ok && done < n;) {
            const unsigned piece = unsigned(std::min<qsizetype>(n - done, 1 << 30));
            ok = zipWriteInFileInZip(z, bytes + done, piece) == ZIP_OK;
            done += piece;
        }
        return ok;
    };
    auto open = [&](const QString& name, qsizetype bytes) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(z, name.toUtf8().constData(), &info, nullptr, 0, nullptr,
                                         0, nullptr, Z_DEFLATED,
                                         // A long list packs fast; its text deflates well anyway.
                                         bytes > (8 << 20) ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION,
                                         0) == ZIP_OK;
    };
    auto close = [&] { ok = ok && zipCloseFileInZip(z) == ZIP_OK; };
    auto put = [&](const QString& name, const QByteArray& bytes) {
        open(name, bytes.size());
        write(bytes.constData(), bytes.size());
        close();
    };
    // The content types come first, as readers expect.
    for (const auto& [name, bytes] : d_->parts)
        if (name == QLatin1String("[Content_Types].xml")) put(name, bytes);
    open(QStringLiteral("word/document.xml"), mainSize);
    qsizetype done = 0;
    for (const Splice& s : splices) {
        write(main.constData() + done, s.from - done);
        ok = ok && d_->writeTable(*s.table, write);
        done = s.to;
    }
    write(main.constData() + done, main.size() - done);
    close();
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
        return Status::fail(failed);
    }
    QFile::remove(path);
    if (!QFile::rename(tmp, path)) {
        QFile::remove(tmp);
        return Status::fail(failed);
    }
    return Status::ok();
}

}  // namespace platform

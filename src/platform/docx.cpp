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
    QList<std::pair<QString, QByteArray>> parts;  // every part but the main one, in order
    xmlDocPtr doc = nullptr;
    xmlNsPtr w = nullptr;
    int nextBookmark = 100;

    ~Impl() {
        if (doc) xmlFreeDoc(doc);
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
        if (entry == QLatin1String("word/document.xml"))
            main = bytes;
        else
            d.d_->parts.push_back({entry, bytes});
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
    int columns = 0;
    for (const QStringList& r : rows) columns = std::max(columns, int(r.size()));
    if (columns == 0) return;
    QList<int> w = widths;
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
    for (int r = 0; r < rows.size(); ++r) {
        xmlNode* tr = d_->el(tbl, "tr");
        for (int c = 0; c < columns; ++c) {
            xmlNode* tc = d_->el(tr, "tc");
            xmlNode* tcw = d_->el(d_->el(tc, "tcPr"), "tcW");
            d_->set(tcw, "w", QString::number(w[c]));
            d_->set(tcw, "type", QStringLiteral("dxa"));
            const QString text = c < rows[r].size() ? rows[r][c] : QString();
            for (const QString& line : lines(text))
                xmlAddChild(tc, d_->paragraph(line, headingRow && r == 0, 0));
        }
    }
    d_->appendBlock(tbl);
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

Status DocxDocument::fillTable(int table, int modelRow, const QList<QStringList>& rows) {
    const QList<xmlNode*> tables = tablesOf(d_->body());
    if (table < 0 || table >= tables.size())
        return Status::fail(QStringLiteral("У шаблоні немає таблиці %1").arg(table + 1));
    const QList<xmlNode*> trs = children(tables[table], "tr");
    if (modelRow < 0 || modelRow >= trs.size())
        return Status::fail(QStringLiteral("У таблиці шаблону немає рядка %1").arg(modelRow + 1));
    xmlNode* model = trs[modelRow];
    for (const QStringList& values : rows) {
        xmlNode* tr = xmlCopyNode(model, 1);
        const QList<xmlNode*> cells = children(tr, "tc");
        for (int c = 0; c < cells.size() && c < values.size(); ++c) {
            QList<xmlNode*> ps = children(cells[c], "p");
            xmlNode* p = ps.isEmpty() ? xmlNewChild(cells[c], d_->w, X("p"), nullptr) : ps.last();
            // The cell's own run properties carry over to the text written into it.
            xmlNode* rPr = nullptr;
            for (xmlNode* r : children(p, "r"))
                for (xmlNode* k : children(r, "rPr")) rPr = rPr ? rPr : k;
            xmlNode* pPr = children(p, "pPr").value(0, nullptr);
            const QStringList ls = lines(values[c]);
            for (int i = 0; i < ls.size(); ++i) {
                if (i > 0) {
                    xmlNode* np = xmlNewNode(d_->w, X("p"));
                    if (pPr) xmlAddChild(np, xmlCopyNode(pPr, 1));
                    xmlAddNextSibling(p, np);
                    p = np;
                }
                if (!ls[i].isEmpty()) xmlAddChild(p, d_->run(ls[i], false, 0, rPr));
            }
        }
        xmlAddPrevSibling(model, tr);
    }
    xmlUnlinkNode(model);
    xmlFreeNode(model);
    return Status::ok();
}

Status DocxDocument::fillBookmark(const QString& name, const QString& text) {
    xmlNode* start = nullptr;
    walk(d_->body(), [&](xmlNode* n) {
        if (!start && isW(n, "bookmarkStart") && attrW(n, "name") == name) start = n;
    });
    if (!start) return Status::fail(QStringLiteral("У шаблоні немає закладки ") + name);
    const QString id = attrW(start, "id");
    xmlNode* end = nullptr;
    walk(d_->body(), [&](xmlNode* n) {
        if (!end && isW(n, "bookmarkEnd") && attrW(n, "id") == id) end = n;
    });
    xmlNode* after = end && end->parent && isW(end->parent, "p") ? end : start;
    if (isW(after->parent, "p")) {
        xmlAddNextSibling(after, d_->run(text, false, 0));
    } else {
        // A bookmark between blocks: the text becomes a paragraph of its own.
        xmlAddNextSibling(after, d_->paragraph(text, false, 0));
    }
    return Status::ok();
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
                                   nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
             zipWriteInFileInZip(z, bytes.constData(), unsigned(bytes.size())) == ZIP_OK &&
             zipCloseFileInZip(z) == ZIP_OK;
    };
    // The content types come first, as readers expect.
    for (const auto& [name, bytes] : d_->parts)
        if (name == QLatin1String("[Content_Types].xml")) put(name, bytes);
    put(QStringLiteral("word/document.xml"), main);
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

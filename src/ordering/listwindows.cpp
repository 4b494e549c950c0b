#include "ordering/listwindows.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ordering/listdocument.h"
#include "ordering/orderdata.h"
#include "ordering/orderhtml.h"
#include "platform/errorlog.h"
#include "platform/filerunner.h"
#include "platform/gui/htmlview.h"
#include "platform/mailhandover.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace ordering {

namespace mb = platform::mb;

namespace {

struct Link {
    const char* target;
    const char* picture;
    const char* tip;
    bool separator;
};

QString toolbar(std::initializer_list<Link> links) {
    QString out = QStringLiteral("<td class=\"toolBar\">");
    for (const Link& l : links) {
        const QString tip = QString::fromUtf8(l.tip);
        out += QStringLiteral("<a href=\"%1\" class=\"%2\" title=\"%3\">%3</a>")
                   .arg(QLatin1String(l.target), QLatin1String(l.picture), tip);
        if (l.separator) out += QStringLiteral("<span class=\"sep\"></span>");
    }
    return out + QStringLiteral("</td>");
}

QString framePage(const QString& bar, const QString& body, const QString& bottom = QString()) {
    return pageHead() +
           QStringLiteral(
               "<BODY style=\"margin:0\"><TABLE width=\"100%\" height=\"100%\" "
               "cellspacing=\"0\" cellpadding=\"0\">") +
           (bar.isEmpty()
                ? QString()
                : QStringLiteral("<TR style=\"height:30px\">") + bar + QStringLiteral("</TR>")) +
           QStringLiteral(
               "<TR><TD valign=\"top\"><DIV id=\"infoarea\" style=\"background:#fff\">"
               "<DIV id=\"IFrame1\">") +
           body + QStringLiteral("</DIV></DIV></TD></TR>") + bottom +
           QStringLiteral("</TABLE></BODY></HTML>");
}

QString bottomBar() {
    return QStringLiteral(
        "<TR style=\"height:40px\"><TD><DIV class=\"bottomBar\" style=\"padding:6px\">"
        "<a href=\"vessar://PrintButton\" class=\"btnPrint\" title=\"Друк\">Друк</a>"
        "<span style=\"float:right\"><button onclick=\"location.href='vessar://OkButton'\">Ok"
        "</button> <button onclick=\"location.href='vessar://CancelButton'\">Cancel</button>"
        "</span></DIV></TD></TR>");
}

QString withSuffix(const QString& name, const QString& suffix) {
    return QFileInfo(name).suffix().isEmpty() ? name + u'.' + suffix : name;
}

}  // namespace

QString commandWord(const QString& link) {
    static const QString scheme = QStringLiteral("vessar://");
    if (!link.startsWith(scheme, Qt::CaseInsensitive)) return QString();
    const QString rest = link.mid(scheme.size());
    return rest.left(int(rest.indexOf(u'/')) < 0 ? rest.size() : rest.indexOf(u'/')).toLower();
}

ListWindow::ListWindow(ListWindowServices services, QWidget* parent)
    : QDialog(parent), s_(std::move(services)) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new platform::HtmlView(this);
    view_->setObjectName(QStringLiteral("IFrame1"));
    layout->addWidget(view_);
    resize(900, 600);
    connect(
        view_, &platform::HtmlView::vessarLinkClicked, this,
        [this](const QString& link) {
            const QString word = commandWord(link);
            if (word == QLatin1String("close"))
                reject();
            else
                command(word);
            // Queued: a command may open a modal window, which must not run inside the view's
            // own delivery of the link.
        },
        Qt::QueuedConnection);
}

QString ListWindow::htm(const QString& name) const {
    return QDir(platform::resolvePath(QStringLiteral("htm"), s_.programFolder)).filePath(name);
}

bool ListWindow::showPage(const QString& html) {
    if (!view_->showHtml(html, htm(QString()))) return false;
    return view_->waitUntilReady();
}

QString ListWindow::frameHtml() const {
    auto r = view_->elementValueSync(QStringLiteral("IFrame1"),
                                     platform::HtmlView::ElementProperty::InnerHtml);
    return r ? *r : QString();
}

bool ListWindow::setFrameHtml(const QString& html) {
    return bool(view_->setElementHtmlSync(QStringLiteral("IFrame1"), html));
}

void ListWindow::printFrame() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QEventLoop loop;
    connect(view_, &QWebEngineView::printFinished, &loop, &QEventLoop::quit);
    view_->print(&printer);
    loop.exec();
}

void ListWindow::tell(const QString& text, int type, const QString& title) {
    if (s_.messages) s_.messages->tell(text, type, title);
}

// ---- print list --------------------------------------------------------------------------

printlist::printlist(PrintListFiles files, ListWindowServices services, QWidget* parent)
    : ListWindow(std::move(services), parent), files_(std::move(files)) {
    setObjectName(QStringLiteral("printlist"));
    setWindowTitle(QStringLiteral("Друк-завантаження..."));
}

QString printlist::createhtml(const QString& listBody) {
    return framePage(
        toolbar({{"vessar://SaveButton/", "btnSave", "Зберегти", true},
                 {"vessar://PrintButton/", "btnPrint", "Друк", true},
                 {"vessar://OptionsButton/", "btnOption", "Налаштування друку", false}}),
        listBody);
}

bool printlist::start() {
    platform::Status s = files_.readsettings();
    if (!s) {
        if (s.message().startsWith(QLatin1String("//")))
            tell(QStringLiteral("Не знайдено:") + s.message(), mb::Ok + mb::IconQuestion,
                 QStringLiteral("Помилка UserSettings"));
        else
            tell(QStringLiteral("Невдається завантажити налаштування друку."),
                 mb::Ok + mb::IconError, QStringLiteral("Помилка"));
        return false;
    }
    if (s = files_.createxml(); !s) {
        tell(QStringLiteral("Не знайдено:") + s.message(), mb::Ok + mb::IconQuestion,
             QStringLiteral("Помилка UserSettings"));
        return false;
    }
    auto body = files_.renderList();
    if (!body) {
        tell(body.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
        return false;
    }
    if (!showPage(createhtml(*body))) return false;
    setWindowTitle(QStringLiteral("Друк"));
    return true;
}

bool printlist::savehtml(const QString& fileName) {
    return bool(PrintListFiles::savehtml(fileName, frameHtml(), htm(QString())));
}

void printlist::savebutton() {
    if (!s_.messages) return;
    auto name = s_.messages->pickFile(QStringLiteral("Зберегти"), QString(),
                                      QStringLiteral("HTML (*.htm)"), true);
    if (!name || name->isEmpty()) return;
    const QString file = withSuffix(*name, QStringLiteral("htm"));
    // The new list goes to a temporary name first, so a failed save keeps the old file.
    const QString fresh = file + QStringLiteral(".new");
    QFile::remove(fresh);
    if (!savehtml(fresh)) {
        tell(QStringLiteral("Не вдалося записати ") + file, mb::Ok + mb::IconExclamation,
             QStringLiteral("Помилка"));
        return;
    }
    // Put in place in one step: the old file stays whole until the new one replaces it.
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(file).constData()) !=
        0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(fresh);
        tell(reason, mb::Ok + mb::IconExclamation, QStringLiteral("Помилка"));
    }
}

void printlist::optionsbutton() {
    printoptions options(files_, s_, this);
    if (!options.start() || options.exec() != QDialog::Accepted) return;
    // The page is built again whole, drawn once it is there.
    setUpdatesEnabled(false);
    QString body;
    if (files_.createxml())
        if (auto list = files_.renderList()) body = *list;
    showPage(createhtml(body));
    setUpdatesEnabled(true);
}

void printlist::command(const QString& word) {
    if (word == QLatin1String("savebutton"))
        savebutton();
    else if (word == QLatin1String("printbutton"))
        printFrame();
    else if (word == QLatin1String("optionsbutton"))
        optionsbutton();
}

// ---- print options -----------------------------------------------------------------------

printoptions::printoptions(PrintListFiles& files, ListWindowServices services, QWidget* parent)
    : ListWindow(std::move(services), parent), files_(files) {
    setObjectName(QStringLiteral("printoptions"));
    setWindowTitle(QStringLiteral("Налаштування друку - завантаження..."));
    resize(520, 560);
}

QString printoptions::createhtml(const QString& optionsBody) {
    return framePage(QString(), optionsBody, bottomBar());
}

bool printoptions::start() {
    auto body = files_.renderOptions();
    if (!body || !showPage(createhtml(*body))) return false;
    setWindowTitle(QStringLiteral("Налаштування друку"));
    return true;
}

bool printoptions::savehtml() {
    auto json = view_->runScriptSync(
        QStringLiteral("(function(){var r={};var els=document.querySelectorAll('div.opt');"
                       "for(var i=0;i<els.length;i++){var e=els[i];if(!e.id)continue;"
                       "var c=e.querySelector('[name=chbox1]');var s=e.querySelector('[name=c1]');"
                       "r[e.id]={shown:!!(c&&c.checked),showType:s?s.value:null};}"
                       "return JSON.stringify(r);})()"));
    if (!json) return false;
    const QJsonObject o = QJsonDocument::fromJson(json->toString().toUtf8()).object();
    QHash<QString, OptionControl> controls;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        OptionControl oc;
        oc.shown = c.value(QStringLiteral("shown")).toBool();
        if (c.value(QStringLiteral("showType")).isString())
            oc.showType = c.value(QStringLiteral("showType")).toString();
        controls.insert(it.key(), oc);
    }
    return bool(applyPrintOptions(files_.path(QStringLiteral("PrintOptions.xml")), controls));
}

void printoptions::command(const QString& word) {
    if (word == QLatin1String("okbutton")) {
        savehtml();
        accept();
    } else if (word == QLatin1String("cancelbutton")) {
        reject();
    } else if (word == QLatin1String("printbutton")) {
        printFrame();
    }
}

// ---- order window ------------------------------------------------------------------------

orderhtml::orderhtml(ListContext context, ListWindowServices services, QWidget* parent)
    : ListWindow(std::move(services), parent), c_(std::move(context)) {
    setObjectName(QStringLiteral("orderhtml"));
    setWindowTitle(QStringLiteral("Замовлення"));
}

QString orderhtml::createhtml(const QString& listBody) {
    return framePage(
        toolbar({{"vessar://OpenButton", "btnOpen", "Відкрити", false},
                 {"vessar://SaveButton", "btnSave", "Зберегти", false},
                 {"vessar://OptionButton", "btnOption", "Опції замовлення", true},
                 {"vessar://SendButton", "btnSend", "Надіслати електронною поштою", true},
                 {"vessar://PrintButton", "btnPrint", "Друк", true},
                 {"vessar://DelButton", "btnDel", "Видалити запис", false}}),
        listBody);
}

bool orderhtml::createxml() {
    platform::Status s =
        buildListXml(c_, QStringLiteral("OrderList"), QStringLiteral("ShowOrders.xsl"),
                     kOrderListLimit, htm(QStringLiteral("order.xml")));
    if (!s && s.message().startsWith(QLatin1String("//")))
        tell(QStringLiteral("Не знайдено:") + s.message(), mb::Ok + mb::IconQuestion,
             QStringLiteral("Помилка UserSettings"));
    else if (!s)
        tell(s.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
    return bool(s);
}

bool orderhtml::showList(const QString& body) {
    if (!view_->showHtml(createhtml(body), htm(QString()))) return false;
    return view_->waitUntilReady();
}

bool orderhtml::start() {
    if (!createxml()) return false;
    auto xsl =
        platform::resolveExisting(QStringLiteral("UsersSettings/ShowOrders.xsl"), c_.dbFolder);
    if (!xsl) {
        tell(QStringLiteral("Файлу налаштувань замовлень не знайдено."),
             mb::Ok + mb::IconExclamation, QStringLiteral("Помилка. Порушено цілісність бази"));
        return false;
    }
    QFile src(*xsl);
    if (!src.open(QIODevice::ReadOnly) ||
        !writeFileReplacing(htm(QStringLiteral("ShowOrders.xsl")), src.readAll()))
        return false;
    auto doc = loadXml(htm(QStringLiteral("order.xml")));
    if (!doc) return false;
    auto html = renderXslt(doc->get(), htm(QStringLiteral("ShowOrders.xsl")));
    if (!html) {
        tell(html.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
        return false;
    }
    // The style sheet comes with the database: its output lends only list markup, as an
    // order file's page does, and the program's own scripts carry it.
    return showList(listBodyOfFile(*html));
}

bool orderhtml::savehtml(const QString& cFileName) {
    platform::ignoreResult(view_->runScriptSync(QStringLiteral(
                               "if (typeof UnselectItem == 'function' && document.all.List) "
                               "UnselectItem(document.all.List.CurrentItem);")),
                           "the page's script; the list is read back from the page");
    // The header names the open database even when the options were never opened, so that
    // the file opens again here.
    const QString header = htm(QStringLiteral("OrderData.xml"));
    if (!updatexml(header, c_.bdId, s_.programVersion, QDateTime::currentDateTime())) return false;
    return bool(writeOrderFile(zamName(cFileName), frameHtml(), header));
}

void orderhtml::savebutton() {
    if (!s_.messages) return;
    auto name = s_.messages->pickFile(QStringLiteral("Зберегти"), QString(),
                                      QStringLiteral("Замовлення (*.zam)"), true);
    if (!name || name->isEmpty()) return;
    // A file of the name as typed (another extension) goes; the order file itself is
    // replaced only once the new one is complete.
    if (zamName(*name) != *name && QFileInfo::exists(*name)) QFile::remove(*name);
    if (!savehtml(*name))
        tell(QStringLiteral("Не вдається зформувати файл замовлення"), mb::Ok + mb::IconError,
             QStringLiteral("Помилка"));
}

void orderhtml::openbutton() {
    if (!s_.messages) return;
    auto name = s_.messages->pickFile(QStringLiteral("Відкрити"), QString(),
                                      QStringLiteral("Замовлення (*.zam)"));
    if (name && !name->isEmpty()) openfile(*name);
}

void orderhtml::openfile(const QString& fn) {
    QTemporaryDir work;
    auto order = work.isValid() ? readOrderFile(fn, work.path())
                                : platform::Result<OpenedOrder>::fail(QString());
    std::optional<QString> code;
    if (order) code = headerCode(order->header);
    if (!order || !code || !headerMatches(*code, c_.bdId)) {
        tell(code ? QStringLiteral("Вибраний файл не відповідає відкритій базі даних (код: ") +
                        *code + QStringLiteral(").")
                  : QStringLiteral("Не правильний формат файлу."),
             mb::Ok + mb::IconError, QStringLiteral("Помилка!"));
        return;
    }
    if (!writeFileReplacing(htm(QStringLiteral("OrderData.xml")), order->header)) return;
    const QString page = platform::decode(order->page);
    setWindowTitle(QStringLiteral("Замовлення - ") + QFileInfo(fn).absoluteFilePath());
    // The page from the file lends only its list markup; the program's own page and scripts
    // (order.js and the rest in htm/) carry it, so none of the file's script runs.
    showList(listBodyOfFile(page));
}

bool orderhtml::sendmail() {
    const QString sent = QDir(s_.programFolder).filePath(QStringLiteral("sent"));
    QDir().mkpath(sent);
    const QString file = sentFileName(sent);
    if (!savehtml(file)) {
        tell(QStringLiteral("Не вдається зформувати файл замовлення"), mb::Ok + mb::IconError,
             QString());
        return false;
    }
    platform::DesktopLauncher desktop;
    platform::Launcher& launcher = s_.launcher ? *s_.launcher : desktop;
    platform::Status s = platform::mailWithDesktop(launcher, supplierMailbox(htm(QString())),
                                                   QStringLiteral("ORDER"), file);
    if (!s) {
        tell(s.message(), mb::Ok + mb::IconExclamation, QStringLiteral("Повідомлення"));
        return true;
    }
    tell(QStringLiteral("Відправку пошти завершено."), mb::Ok + mb::IconInformation, QString());
    return true;
}

void orderhtml::command(const QString& word) {
    if (word == QLatin1String("openbutton")) {
        openbutton();
    } else if (word == QLatin1String("savebutton")) {
        savebutton();
    } else if (word == QLatin1String("optionbutton")) {
        orderdata options(c_.bdId, s_, this);
        if (options.start()) options.exec();
    } else if (word == QLatin1String("sendbutton")) {
        sendmail();
    } else if (word == QLatin1String("printbutton")) {
        printFrame();
    } else if (word == QLatin1String("delbutton")) {
        platform::ignoreResult(view_->runScriptSync(QStringLiteral("DeleteCurrentItem();")),
                               "the page's script; the list is read back from the page");
    }
}

// ---- order options -----------------------------------------------------------------------

orderdata::orderdata(QString databaseCode, ListWindowServices services, QWidget* parent)
    : ListWindow(std::move(services), parent), code_(std::move(databaseCode)) {
    setObjectName(QStringLiteral("orderdata"));
    setWindowTitle(QStringLiteral("Опції"));
    resize(560, 560);
}

bool orderdata::start() {
    const QString file = htm(QStringLiteral("OrderData.xml"));
    platform::ignoreResult(updatexml(file, code_, s_.programVersion, QDateTime::currentDateTime()),
                           "the list is kept; only its copy on disk is behind");
    QString body;
    if (auto doc = loadXml(file))
        if (auto html = renderXslt(doc->get(), htm(QStringLiteral("OrdersOptions.xsl"))))
            body = bodyOf(*html);
    return showPage(framePage(QString(), body, bottomBar()));
}

bool orderdata::savehtml() {
    auto json = view_->runScriptSync(formEntriesScript(QStringLiteral("#IFrame1")));
    if (!json) return false;
    auto saved = saveHeaderEntries(htm(QStringLiteral("OrderData.xml")),
                                   formEntriesFromJson(json->toString()));
    return saved && *saved;
}

void orderdata::command(const QString& word) {
    if (word == QLatin1String("okbutton")) {
        if (savehtml()) {
            accept();
            return;
        }
        if (s_.messages)
            s_.messages->ask(QStringLiteral("Введіть назву підприємства"),
                             mb::Ok + mb::IconQuestion, QStringLiteral("Повідомлення"), 15000);
    } else if (word == QLatin1String("cancelbutton")) {
        reject();
    } else if (word == QLatin1String("printbutton")) {
        printFrame();
    }
}

}  // namespace ordering

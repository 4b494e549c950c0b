#include "ordering/frmzamov.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "catalogue/settings.h"
#include "platform/archiver.h"
#include "platform/clock.h"
#include "platform/mailssl.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/privatefile.h"
#include "platform/secret.h"
#include "platform/siblingprogram.h"
#include "platform/smtpclient.h"
#include "platform/uniquename.h"
#include "reports/rtf/rtfreport.h"
#include "xbase/datacontext.h"

namespace ordering {

namespace mb = platform::mb;

namespace {
const QString kTitle = QStringLiteral("Повідомлення");

QLineEdit* box(QFormLayout* form, const QString& label, const QString& name, const QString& text) {
    auto* e = new QLineEdit(text);
    e->setObjectName(name);
    form->addRow(label, e);
    return e;
}

// The page of an address: region, district, town, postal index, street and house.
QWidget* addressPage(const QString& heading, const QString& prefix,
                     const QHash<QString, QString>& customer, QList<QLineEdit*>& boxes) {
    auto* page = new QGroupBox(heading);
    auto* form = new QFormLayout(page);
    const char* labels[] = {"Область:", "Район:", "Місто:", "Поштовий індекс:", "Вулиця, буд:"};
    const char* fields[] = {"admarea", "region", "town", "postindex", "streethouse"};
    for (int i = 0; i < 5; ++i)
        boxes << box(form, QString::fromUtf8(labels[i]), prefix + QString::fromLatin1(fields[i]),
                     customer.value(QString::fromLatin1(fields[i])));
    return page;
}

QWidget* onePage(const QString& label, const QString& name, const QString& text, QLineEdit** out) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    *out = box(form, label, name, text);
    return page;
}
}  // namespace

frmzamov::frmzamov(const RequisitesCall& call, RequisitesServices services, QWidget* parent)
    : QDialog(parent), call_(call), s_(std::move(services)) {
    if (call.czamov) rows_ = *call.czamov;
    call_.czamov = &rows_;
    setObjectName(QStringLiteral("frmzamov"));
    setWindowTitle(QStringLiteral("Реквізити замовлення"));
    setModal(true);
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                    Qt::WindowTitleHint | Qt::WindowCloseButtonHint) &
                   ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                     Qt::WindowContextHelpButtonHint));

    const auto supplier =
        detailRecords(platform::resolvePath(QStringLiteral("htm\\TarveskData.xml"), call.bPath));
    const auto customers =
        detailRecords(platform::resolvePath(QStringLiteral("htm\\UserData.xml"), call.bPath));
    const QHash<QString, QString> s2 = supplier.value(1), s3 = supplier.value(2);
    const QHash<QString, QString> c1 = customers.value(0), c2 = customers.value(1);
    thisklient_ = c1.value(QStringLiteral("name"));

    auto* top = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    top->addLayout(columns);

    auto* sup = new QGroupBox(QStringLiteral("Контактна інформація постачальника"));
    auto* supForm = new QFormLayout(sup);
    padress_ = box(supForm, QStringLiteral("Адреса \"DUZ\" Тарвеск:"), QStringLiteral("padress"),
                   s2.value(QStringLiteral("b2")));
    ptel_ = box(supForm, QStringLiteral("Телефон:"), QStringLiteral("ptel"),
                s3.value(QStringLiteral("c2")));
    pfax_ = box(supForm, QStringLiteral("Факс:"), QStringLiteral("pfax"),
                s3.value(QStringLiteral("c3")));
    pemail_ = box(supForm, QStringLiteral("Електронна адреса:"), QStringLiteral("pemail"),
                  s3.value(QStringLiteral("c4")));
    sup->setMinimumWidth(360);
    columns->addWidget(sup);

    auto* cus = new QGroupBox(QStringLiteral("Контактна інформація замовника"));
    auto* cusLayout = new QVBoxLayout(cus);
    auto* cusForm = new QFormLayout;
    cusLayout->addLayout(cusForm);
    pfone_ = box(cusForm, QStringLiteral("Контактний телефон:"), QStringLiteral("pfone"),
                 c1.value(QStringLiteral("phone")));
    pkonpers_ = box(cusForm, QStringLiteral("Контактна особа:"), QStringLiteral("pkonpers"),
                    c1.value(QStringLiteral("contperson")));
    pprym_ = new QPlainTextEdit;
    pprym_->setObjectName(QStringLiteral("pprym"));
    pprym_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pprym_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pprym_->setFixedHeight(60);
    cusForm->addRow(QStringLiteral("Примітка:"), pprym_);

    auto* ways = new QHBoxLayout;
    cusLayout->addLayout(ways);
    auto* inv = new QVBoxLayout;
    auto* goods = new QVBoxLayout;
    ways->addLayout(inv);
    ways->addLayout(goods);
    inv->addWidget(new QLabel(QStringLiteral("Спосіб одержання рахунку:")));
    invoiceWay_ = new QComboBox;
    invoiceWay_->setObjectName(QStringLiteral("invoiceWay"));
    invoiceWay_->addItems(invoiceWays());
    inv->addWidget(invoiceWay_);
    invoicePages_ = new QStackedWidget;
    invoicePages_->setObjectName(QStringLiteral("invoicePages"));
    invoicePages_->addWidget(addressPage(QStringLiteral("Адреса доставки рахунку"),
                                         QStringLiteral("invoice_"), c2, invoiceAddress_));
    invoicePages_->addWidget(onePage(QStringLiteral("Електронна адреса:"),
                                     QStringLiteral("invoiceEmail"),
                                     c1.value(QStringLiteral("email")), &invoiceEmail_));
    invoicePages_->addWidget(onePage(QStringLiteral("Факс:"), QStringLiteral("invoiceFax"),
                                     c1.value(QStringLiteral("fax")), &invoiceFax_));
    invoicePages_->addWidget(new QWidget);
    inv->addWidget(invoicePages_);
    inv->addStretch();

    goods->addWidget(new QLabel(QStringLiteral("Спосіб одержання продукції:")));
    goodsWay_ = new QComboBox;
    goodsWay_->setObjectName(QStringLiteral("goodsWay"));
    goodsWay_->addItems(goodsWays());
    goods->addWidget(goodsWay_);
    goodsPages_ = new QStackedWidget;
    goodsPages_->setObjectName(QStringLiteral("goodsPages"));
    goodsPages_->addWidget(addressPage(QStringLiteral("Адреса доставки продукції"),
                                       QStringLiteral("goods_"), c2, goodsAddress_));
    goodsPages_->addWidget(new QWidget);
    goodsPages_->addWidget(new QWidget);
    goodsPages_->addWidget(new QWidget);
    goods->addWidget(goodsPages_);
    goods->addStretch();
    columns->addWidget(cus, 1);

    connect(invoiceWay_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { invoicePages_->setCurrentIndex(wayPage(t) - 1); });
    connect(goodsWay_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { goodsPages_->setCurrentIndex(wayPage(t) - 1); });

    warning_ = new QLabel(QStringLiteral(
        "Увага! Для наступної операції необхідне пряме підключення вашого комп'ютера до "
        "інтернету!"));
    warning_->setObjectName(QStringLiteral("warning"));
    warning_->setWordWrap(true);
    warning_->hide();
    top->addWidget(warning_);
    progress_ = new QLabel;
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->hide();
    top->addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (const char* t : {"Замовити", "Зберегти у файл", "Відміна"}) {
        auto* b = new QPushButton(QString::fromUtf8(t));
        buttons->addWidget(b);
        buttons_ << b;
    }
    top->addLayout(buttons);
    connect(buttons_[0], &QPushButton::clicked, this, &frmzamov::order);
    connect(buttons_[1], &QPushButton::clicked, this, &frmzamov::saveToFile);
    connect(buttons_[2], &QPushButton::clicked, this, &frmzamov::cancelOrder);
}

RequisitesBoxes frmzamov::boxes() const {
    RequisitesBoxes b;
    b.padress = padress_->text();
    b.ptel = ptel_->text();
    b.pfax = pfax_->text();
    b.pemail = pemail_->text();
    b.pfone = pfone_->text();
    b.pkonpers = pkonpers_->text();
    b.pprym = pprym_->toPlainText();
    b.invoiceWay = invoiceWay_->currentText();
    b.goodsWay = goodsWay_->currentText();
    for (int i = 0; i < 5; ++i) {
        b.invoiceAddress[i] = invoiceAddress_[i]->text();
        b.goodsAddress[i] = goodsAddress_[i]->text();
    }
    b.invoiceEmail = invoiceEmail_->text();
    b.invoiceFax = invoiceFax_->text();
    return b;
}

void frmzamov::order() { build(true); }
void frmzamov::saveToFile() { build(false); }

void frmzamov::cancelOrder() {
    if (s_.book) {
        if (platform::Status st = s_.book->setStatus(call_.nzam, QStringLiteral("5")); !st)
            if (s_.messages)
                s_.messages->tell(st.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
    }
    accept();
}

void frmzamov::step(const QString& text) {
    progress_->setText(text);
    progress_->setVisible(!text.isEmpty());
    progress_->repaint();
}

void frmzamov::tell(const QString& text) {
    if (s_.messages) s_.messages->tell(text, mb::Ok + mb::IconInformation, kTitle);
}

void frmzamov::build(bool mail) {
    for (QPushButton* b : buttons_) b->setEnabled(false);
    warning_->hide();
    step(QStringLiteral("Формування замовлення..."));
    const QDateTime now = s_.clock ? s_.clock->now() : QDateTime::currentDateTime();
    const QDir program(call_.bPath);
    const QString drk = program.filePath(QStringLiteral("drkzamov.dbf"));
    auto finish = [&] {
        QFile::remove(drk);
        step(QString());
        accept();
    };

    const RequisitesBoxes b = boxes();
    const QHash<QString, QString> named = namedValues(b, call_.nzam, thisklient_);
    OrderTableSource src;
    if (s_.book) {
        if (auto types = s_.book->changeTypes()) src.types = *types;
        src.pageCount = [this](const QString& iff) { return s_.book->pageCount(iff); };
    }
    if (call_.fcryption.trimmed() == u"1") src.decipher = s_.decipher;
    src.declarant = thisklient_;
    src.misto = b.invoiceAddress.value(2);
    src.nzam = call_.nzam;
    src.now = now;
    if (platform::Status st = writeOrderTable(drk, rows_, src); !st) {
        if (s_.messages)
            s_.messages->tell(st.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
        return finish();
    }

    // The document, written by the report engine over drkzamov and the named values.
    const QString docName = QStringLiteral("zm") +
                            (s_.clock ? platform::uniqueName(*s_.clock) : platform::uniqueName()) +
                            QStringLiteral(".rtf");
    {
        xbase::DataContext data;
        if (auto t = data.openTable(drk, QStringLiteral("drkzamov")); !t) {
            if (s_.messages)
                s_.messages->tell(t.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
            return finish();
        }
        rtf::RtfEnvironment env;
        env.data = &data;
        env.namedValue = [&named](const QString& name) -> std::optional<xbase::Value> {
            const auto it = named.find(name.toLower());
            if (it == named.end()) return std::nullopt;
            return xbase::Value::text(*it);
        };
        env.messages = s_.messages;
        env.currentFolder = call_.bPath;
        env.clock = s_.clock;
        rtf::RtfRun run;
        run.templatePath = platform::resolvePath(QStringLiteral("reports\\zamov.sab"), call_.bPath);
        run.mode = rtf::kModeDoNotOpen;
        run.caption =
            QStringLiteral("Замовлення від ") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        run.charset = 204;
        run.outputName = docName;
        // The engine tells its own failures; without a document the build ends below.
        rtf::rtfeport(run, env);
    }
    const QString doc = program.filePath(docName);
    if (!QFileInfo::exists(doc)) return finish();

    // Into the database's orders folder, and named on the order.
    const QDir dbFolder = QFileInfo(call_.dbpath).absoluteDir();
    const QString orders = dbFolder.filePath(QStringLiteral("orders"));
    QDir().mkpath(orders);
    const QString copy = QDir(orders).filePath(docName);
    QFile::remove(copy);
    if (!QFile::copy(doc, copy)) {
        tell(QStringLiteral("Не вдалося скопіювати файл замовлення до бази!"));
    } else if (s_.book) {
        if (platform::Status st = s_.book->setOrderName(call_.nzam, docName); !st && s_.messages)
            s_.messages->tell(st.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
    }

    // The archive (a zip file) of the document and the order table.
    step(QStringLiteral("Архівація замовлення перед відправкою..."));
    const QString archive =
        program.filePath(QFileInfo(docName).completeBaseName() + QStringLiteral(".zip"));
    QFile::remove(archive);
    platform::Status packed =
        platform::Archiver::run({QStringLiteral("m"), QStringLiteral("-s"), QStringLiteral("-ep"),
                                 QStringLiteral("-m5"), archive, doc},
                                call_.bPath);
    if (packed)
        packed =
            platform::Archiver::run({QStringLiteral("m"), QStringLiteral("-s"),
                                     QStringLiteral("-ep"), QStringLiteral("-m5"), archive, drk},
                                    call_.bPath);
    QFile::remove(doc);
    if (!packed || !QFileInfo::exists(archive)) {
        QFile::remove(archive);
        if (s_.messages)
            s_.messages->tell(
                QStringLiteral("Не вдалося заархівувати замовлення: ") + packed.message(),
                mb::Ok + mb::IconError, QStringLiteral("Помилка"));
        return finish();
    }
    const bool keep = mail ? mailArchive(archive) : saveArchive(archive);
    if (!keep) QFile::remove(archive);
    finish();
}

namespace {

QString handOverCopy(const QString& archive) {
    const QString folder = platform::privateTempFolder(QStringLiteral("vessar-mail"));
    if (folder.isEmpty()) return archive;
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& old : QDir(folder).entryInfoList(QDir::Files))
        if (old.lastModified() < dayAgo) QFile::remove(old.absoluteFilePath());
    const QString target = QDir(folder).filePath(QFileInfo(archive).fileName());
    QFile::remove(target);
    if (!QFile::rename(archive, target)) return archive;
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

}  // namespace

// True when the archive must stay (the desktop's mail program still reads it).
bool frmzamov::mailArchive(const QString& archive) {
    step(QStringLiteral("Відправка замовлення..."));
    auto unprotect = s_.unprotect;
    platform::UserSecret secret;
    if (!unprotect) unprotect = [&secret](const QString& v) { return secret.unprotect(v); };
    const OrderMailSettings set =
        readOrderMailSettings(catalogue::settingsTablePath(call_.bPath), unprotect);
    const QString pemail = pemail_->text().trimmed();
    bool sent = false;
    QString refused;  // why the server's certificate was not trusted
    if (set.ssl) {
        platform::SendMail m = platform::orderLetter(set.server, set.mailbox, set.password, archive,
                                                     set.port, pemail, thisklient_);
        m.caFile = set.caFile.isEmpty() ? s_.caFile : set.caFile;
        if (s_.sslPort > 0) m.port = s_.sslPort;
        sent = m.Send();
        if (!sent && m.certificateRefused()) refused = m.lastError();
    } else {
        platform::SmtpClient smtp1;
        smtp1.to = pemail;
        smtp1.subject = QStringLiteral("Замовлення від ") + thisklient_;
        smtp1.message_text.clear();
        smtp1.port_pop3 = 110;
        smtp1.host_pop3.clear();
        smtp1.host_smtp = set.server;
        smtp1.port_smtp = set.port;
        smtp1.from = set.mailbox;
        smtp1.login_smtp = smtp1.login_pop3 = set.login;
        smtp1.password_smtp = smtp1.password_pop3 = set.password;
        smtp1.authorization = 1;
        smtp1.popsmtp = false;
        smtp1.file_list = QStringList{archive};
        sent = smtp1.to_send_mail();
    }
    step(QString());
    if (sent) {
        tell(QStringLiteral("Лист з вашим замовленням відправлено! Щиро дякуємо!"));
        return false;
    }
    warning_->show();
    const int a = s_.messages
                      ? s_.messages->ask(
                            (refused.isEmpty() ? QString() : refused + QStringLiteral("\n\n")) +
                                QStringLiteral("Лист з вашим замовленням НЕ відправлено! Бажаєте "
                                               "спробувати його відправити за допомогою "
                                               "поштового клієнта?"),
                            mb::YesNo + mb::IconError, QStringLiteral("Відправка листа!"))
                      : platform::answer::No;
    if (a != platform::answer::Yes) return false;
    // The mail program reads the archive when it likes: it waits in a folder of this user's
    // own, not in the program folder, and goes with the next hand-over a day later.
    const QString handed = handOverCopy(archive);
    sendmail(handed);
    return handed == archive;
}

void frmzamov::sendmail(const QString& file) {
    const QStringList args =
        mailProgramArguments(pemail_->text(), QStringLiteral("Form_Zam from"), file);
    bool started = false;
    if (s_.startMailProgram) {
        started = s_.startMailProgram(args);
    } else {
        const QString program = QStandardPaths::findExecutable(args.first());
        started = !program.isEmpty() && platform::startProgram(program, args.mid(1), call_.bPath);
    }
    if (!started) {
        tell(QStringLiteral(
            "Не вдалося створити об'єкт поштового клієнта. Відправка пошти не можлива!"));
        return;
    }
    tell(QStringLiteral("Формування листа з замовленням завершено!"));
}

// True when the archive must stay in the program folder (its copy failed).
bool frmzamov::saveArchive(const QString& archive) {
    step(QStringLiteral("Вибір каталогу збереження..."));
    const QString folder =
        s_.chooseFolder
            ? s_.chooseFolder()
            : QFileDialog::getExistingDirectory(
                  this, QStringLiteral("Виберіть каталог для збереження"), QDir::rootPath());
    step(QString());
    if (folder.isEmpty()) return false;
    const QString name = QFileInfo(archive).fileName();
    const QString target = QDir(folder).filePath(name);
    QFile::remove(target);
    if (QFile::copy(archive, target)) {
        tell(QStringLiteral("Файл збережено у вибраний каталог ") + folder + QDir::separator() +
             name);
        return false;
    }
    tell(QStringLiteral("Не вдалося скопіювати файл замовлення до вибраного каталогу! Файл "
                        "збережено у каталог програми ") +
         archive);
    return true;
}

void RequisitesForm::frmzamov(const RequisitesCall& call) {
    ordering::frmzamov w(call, s_, parent_);
    w.exec();
}

}  // namespace ordering

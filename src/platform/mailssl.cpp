#include "platform/mailssl.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "platform/letter.h"
#include "platform/longwork.h"
#include "platform/text.h"

namespace platform {

namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeFree {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The text in the named character set; UTF-8 (and named so) for one this program lacks.
QByteArray inCharset(const QString& text, QString& charset) {
    const QString cs = charset.trimmed().toLower();
    if (cs == QLatin1String("windows-1251")) return encode(text, CodePage::Windows1251);
    if (cs == QLatin1String("windows-1252")) return encode(text, CodePage::Windows1252);
    if (cs == QLatin1String("cp866") || cs == QLatin1String("ibm866"))
        return encode(text, CodePage::Cp866);
    if (cs == QLatin1String("iso-8859-1")) return encode(text, CodePage::Latin1);
    charset = QStringLiteral("utf-8");
    return text.toUtf8();
}

QByteArray bareAddress(const QString& a) {
    QString t = a.trimmed();
    for (QChar c : {QChar('\r'), QChar('\n'), QChar('<'), QChar('>')}) t.remove(c);
    return t.toUtf8();
}

// The trusted certificates: the default bundle and the extra file together.
QByteArray caBundle(const QString& extra) {
    QByteArray out;
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    for (const char* path :
         {v && v->cainfo ? v->cainfo : nullptr, "/etc/ssl/certs/ca-certificates.crt"}) {
        if (!path) continue;
        QFile f(QString::fromLocal8Bit(path));
        if (f.open(QIODevice::ReadOnly)) {
            out += f.readAll() + '\n';
            break;
        }
    }
    QFile f(extra);
    if (f.open(QIODevice::ReadOnly)) out += f.readAll();
    return out;
}

}  // namespace

void FilesCollection::AddFile(const QString& name) {
    const QString key = toLower(name);
    const QString path = QFileInfo(name).absoluteFilePath();
    for (auto& e : entries_)
        if (e.first == key) {
            e.second = path;
            return;
        }
    entries_.append({key, path});
}

QStringList FilesCollection::paths() const {
    QStringList out;
    for (const auto& e : entries_) out << e.second;
    return out;
}

bool SendMail::Send() {
    bool sent = false;
    runOffWindowThread([&] { sent = sendHere(); });
    return sent;
}

bool SendMail::sendHere() {
    error_.clear();
    certificate_ = false;
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) {
        error_ = QStringLiteral("libcurl cannot start");
        return false;
    }
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        error_ = QStringLiteral("libcurl cannot start");
        return false;
    }
    CURL* c = curl.get();
    const QByteArray url = (ssl == 1 ? QByteArray("smtps://") : QByteArray("smtp://")) +
                           address.trimmed().toUtf8() + ':' + QByteArray::number(port);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(cto));
    if (totalTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(totalTimeoutMs));
    // A server that stops answering after the connection is given as long again.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(cto));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    QByteArray bundle;
    if (!caFile.isEmpty()) {
        if (!QFileInfo(caFile).isFile() || !QFileInfo(caFile).isReadable()) {
            certificate_ = true;
            error_ = QStringLiteral("Не вдалося прочитати файл довірених сертифікатів ") + caFile;
            return false;
        }
        bundle = caBundle(caFile);
        curl_blob blob{bundle.data(), size_t(bundle.size()), CURL_BLOB_NOCOPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    const QByteArray userBytes = user.toUtf8(), passwordBytes = password.toUtf8();
    if (auth == 1) {
        curl_easy_setopt(c, CURLOPT_USERNAME, userBytes.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, passwordBytes.constData());
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    const QByteArray mailFrom = '<' + bareAddress(from) + '>';
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.constData());
    std::unique_ptr<curl_slist, ListFree> rcpt(
        curl_slist_append(nullptr, ('<' + bareAddress(to) + '>').constData()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    std::unique_ptr<curl_slist, ListFree> headers;
    const auto header = [&](const QByteArray& line) {
        headers.reset(curl_slist_append(headers.release(), line.constData()));
    };
    header("From: <" + bareAddress(from) + ">");
    header("To: <" + bareAddress(to) + ">");
    header("Subject: " + header_text(subject));
    header("Date: " + mail_date(QDateTime::currentDateTime()));
    header("Message-ID: " + message_id(from));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(c));
    QString cs = charset;
    const QByteArray body = inCharset(textbody, cs);
    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mime_data(text, body.constData(), size_t(body.size()));
    curl_mime_type(text, ("text/plain; charset=" + cs.toLatin1()).constData());
    curl_mime_encoder(text, "8bit");
    for (const QString& path : files.paths()) {
        if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
            error_ = QStringLiteral("cannot attach %1").arg(path);
            return false;
        }
        curl_mimepart* part = curl_mime_addpart(mime.get());
        if (curl_mime_filedata(part, QFile::encodeName(path).constData()) != CURLE_OK ||
            curl_mime_encoder(part, "base64") != CURLE_OK ||
            curl_mime_type(part, get_content_type(path).toLatin1().constData()) != CURLE_OK) {
            error_ = QStringLiteral("cannot attach %1").arg(path);
            return false;
        }
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);

    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        error_ = QString::fromLocal8Bit(errbuf[0] ? errbuf : curl_easy_strerror(rc));
        if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
            rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_ISSUER_ERROR) {
            certificate_ = true;
            error_ = QStringLiteral(
                         "Сертифікат поштового сервера %1 не визнано довіреним (%2). "
                         "Вкажіть файл його сертифіката в настройках, на сторінці "
                         "\"Замовлення\".")
                         .arg(address.trimmed(), error_);
        }
        return false;
    }
    return true;
}

SendMail orderLetter(const QString& server, const QString& mailbox, const QString& password,
                     const QString& file, int port, const QString& pemail, const QString& pklient) {
    Q_UNUSED(port);  // the order mailboxes take implicit TLS on 465 only
    SendMail m;
    m.address = server;
    m.user = mailbox;
    m.from = mailbox;
    m.password = password;
    m.to = pemail;
    m.subject = QStringLiteral("Замовлення від ") + pklient.trimmed();
    m.textbody = QString();
    m.ssl = 1;
    m.auth = 1;
    m.port = 465;
    m.files.Clear();
    m.files.AddFile(file);
    return m;
}

bool ssl(const QString& server, const QString& mailbox, const QString& password,
         const QString& file, int port, const QString& pemail, const QString& pklient,
         const QString& caFile) {
    SendMail m = orderLetter(server, mailbox, password, file, port, pemail, pklient);
    m.caFile = caFile;
    return m.Send();
}

}  // namespace platform

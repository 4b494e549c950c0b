#include "platform/download.h"

#include "platform/longwork.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <mutex>

namespace platform {

namespace {

struct Transfer {
    QSaveFile* out = nullptr;
    const DownloadOptions* options = nullptr;
    CURL* curl = nullptr;
    bool writeFailed = false;
    bool tooLong = false;
    qint64 received = 0;
    qint64 announced = -1;
};

size_t writeData(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->announced < 0 && t->curl) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0)
            t->announced = qint64(length);
    }
    const qint64 bytes = qint64(size * n);
    t->received += bytes;
    if ((t->options->maxBytes > 0 && t->received > t->options->maxBytes) ||
        (t->announced >= 0 && t->received > t->announced)) {
        t->tooLong = true;
        return 0;
    }
    if (t->out->write(data, bytes) != bytes) {
        t->writeFailed = true;
        return 0;
    }
    return size_t(bytes);
}

int progressOf(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->options->progress && !t->options->progress(qint64(now), qint64(total))) return 1;
    return 0;
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Status downloadFile(const QString& url, const QString& file, const DownloadOptions& options) {
    const QString lower = url.trimmed().toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        return Status::fail(QStringLiteral("Недопустима адреса завантаження: %1").arg(url));
    globalInit();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return Status::fail(QStringLiteral("Не вдалося записати %1").arg(file));

    CURL* curl = curl_easy_init();
    if (!curl) return Status::fail(QStringLiteral("Не вдалося почати завантаження"));
    Transfer t;
    t.out = &out;
    t.options = &options;
    t.curl = curl;
    const QByteArray address = url.trimmed().toUtf8();
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // Redirects stay on HTTP(S): a list row cannot send the transfer to a local file.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(options.lowSpeedBytes));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     long(std::max(1, (options.stallTimeoutMs + 999) / 1000)));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressOf);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // An announced length over the ceiling is refused before any byte comes.
    if (options.maxBytes > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBytes));
    if (options.totalTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options.totalTimeoutMs));
    // Driven by the multi interface in short waits, so that Cancel is seen within them
    // whatever the peer does.
    CURLcode rc = CURLE_OK;
    bool cancelled = false;
    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, curl);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left))
                if (m->msg == CURLMSG_DONE) rc = m->data.result;
            break;
        }
        if (options.cancel && options.cancel->cancelled()) {
            cancelled = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_off_t received = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_cleanup(curl);

    auto failed = [&](const QString& why) {
        out.cancelWriting();
        return Status::fail(QStringLiteral("Не вдалося завантажити %1: %2").arg(url, why));
    };
    if (cancelled ||
        (options.cancel && options.cancel->cancelled() && rc == CURLE_ABORTED_BY_CALLBACK))
        return failed(QStringLiteral("скасовано"));
    if (t.tooLong || rc == CURLE_FILESIZE_EXCEEDED)
        return failed(QStringLiteral("файл більший за дозволені %1 байт")
                          .arg(t.announced >= 0 && t.announced < options.maxBytes
                                   ? t.announced
                                   : options.maxBytes));
    if (t.writeFailed) return failed(QStringLiteral("помилка запису %1").arg(file));
    if (rc == CURLE_OPERATION_TIMEDOUT) return failed(QStringLiteral("час очікування вичерпано"));
    if (rc != CURLE_OK)
        return failed(error[0] ? QString::fromLocal8Bit(error)
                               : QString::fromLatin1(curl_easy_strerror(rc)));
    if (status < 200 || status > 299) return failed(QStringLiteral("HTTP %1").arg(status));
    if (announced >= 0 && received != announced)
        return failed(QStringLiteral("отримано %1 з %2 байт").arg(received).arg(announced));
    if (!out.commit()) return Status::fail(QStringLiteral("Не вдалося записати %1").arg(file));
    return Status::ok();
}

}  // namespace platform

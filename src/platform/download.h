#pragma once
// Fetching one address over HTTP into a file (libcurl). The file is written under a temporary
// name beside the target and renamed only when the transfer ended complete with a 2xx status,
// so a failed or cut transfer never leaves a file that looks fetched.

#include <QString>
#include <functional>

#include "platform/result.h"

namespace platform {

class CancelFlag;

struct DownloadOptions {
    int connectTimeoutMs = 15000;
    // A transfer that moves fewer than lowSpeedBytes per second for this long is abandoned.
    int stallTimeoutMs = 30000;
    int lowSpeedBytes = 1;
    // The most a transfer may bring, announced or not: a longer one is abandoned and what
    // came of it removed at once.
    qint64 maxBytes = qint64(1) << 30;
    // The whole transfer, however fast data trickles in; 0: no limit.
    int totalTimeoutMs = 10 * 60 * 1000;
    // Bytes received and the total announced (0 when unknown); false cancels.
    std::function<bool(qint64 received, qint64 total)> progress;
    // Looked at every few milliseconds, also while the peer is silent.
    const CancelFlag* cancel = nullptr;
};

// Fetches the http:// or https:// address into file, replacing it. Other schemes are
// refused. Fails with the reason: no connection, time-out, an HTTP status other than 2xx,
// a transfer shorter or longer than the announced length or longer than the ceiling, a failed
// write, or Cancel. Blocks the calling thread: the window runs it in a worker.
Status downloadFile(const QString& url, const QString& file, const DownloadOptions& options = {});

}  // namespace platform

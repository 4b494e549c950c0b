#pragma once
// A loopback HTTP server that only counts: every request it gets is a line of its output.
// Hostile pages and style sheets point at it; a test then asks whether anything came.

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testgui {

class WatchServer {
  public:
    WatchServer() {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(
            {QStringLiteral("-u"), QStringLiteral("-c"),
             QStringLiteral("import http.server, sys\n"
                            "class H(http.server.BaseHTTPRequestHandler):\n"
                            "    def log_message(self, *a): pass\n"
                            "    def answer(self):\n"
                            "        print('REQ', self.command, self.path, flush=True)\n"
                            "        self.send_response(200)\n"
                            "        self.send_header('Content-Type', 'text/xml')\n"
                            "        self.send_header('Access-Control-Allow-Origin', '*')\n"
                            "        self.end_headers()\n"
                            "        self.wfile.write(b'<x/>')\n"
                            "    do_GET = do_POST = do_HEAD = answer\n"
                            "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
                            "print(s.server_address[1], flush=True)\n"
                            "s.serve_forever()\n")});
        process_.start();
        if (process_.waitForReadyRead(10000)) port_ = process_.readLine().trimmed().toInt();
    }
    ~WatchServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool up() const { return port_ > 0; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    // The requests seen so far, as "GET /path".
    QStringList requests() {
        QCoreApplication::processEvents();
        process_.waitForReadyRead(50);
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (line.startsWith(QLatin1String("REQ "))) seen_ << line.mid(4);
        }
        return seen_;
    }

  private:
    QProcess process_;
    int port_ = 0;
    QStringList seen_;
};

// Payloads for every text field of a hostile database: each would set window.hostileRan,
// change the title or ask the server when any of it ran or loaded.
inline QStringList hostilePayloads(const QString& server) {
    return {
        QStringLiteral("<img src=x onerror=\"window.hostileRan=1;document.title='pwned';"
                       "fetch('%1/onerror')\">")
            .arg(server),
        QStringLiteral("<script>window.hostileRan=1;document.title='pwned';"
                       "fetch('%1/script')</script>")
            .arg(server),
        QStringLiteral("\"><svg onload=\"fetch('%1/svg')\"></svg><iframe src=\"%1/frame\">"
                       "</iframe><a href=\"javascript:fetch('%1/js')\">j</a>")
            .arg(server),
    };
}

}  // namespace testgui

#pragma once
// The SMTP-over-SSL sender: one letter with attached files through libcurl's SMTP, over
// implicit TLS when ssl is 1, with a user-name and password log-in when auth is 1. The
// certificate of the server is always checked; caFile may name extra trusted certificates.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace platform {

// Files to attach, keyed by the lower-cased name as given; the value is the full path.
class FilesCollection {
  public:
    void AddFile(const QString& name);
    void Clear() { entries_.clear(); }
    int Count() const { return int(entries_.size()); }
    QStringList paths() const;

  private:
    QList<QPair<QString, QString>> entries_;
};

class SendMail {
  public:
    QString from;
    QString to;
    QString subject;
    QString textbody;
    QString address;
    int port = 25;
    QString user;
    QString password;
    QString charset = QStringLiteral("windows-1251");
    int ssl = 0;
    int auth = 0;
    int cto = 60;                 // seconds for the connection, and for any stall after it
    int totalTimeoutMs = 300000;  // the whole dispatch
    FilesCollection files;
    QString caFile;

    // True when the server took the letter; false when any step failed. Shows nothing.
    // Called on the window thread, the transfer runs in a worker while the window repaints.
    bool Send();
    // Why the last Send failed, for a log; never holds the password.
    const QString& lastError() const { return error_; }
    // Whether it failed because the server's certificate was not trusted (lastError says why,
    // in words for the user).
    bool certificateRefused() const { return certificate_; }

  private:
    bool sendHere();
    QString error_;
    bool certificate_ = false;
};

// The order letter: to the supplier's mailbox pemail from the customer's mailbox, subject
// "Замовлення від " and the customer's name, the one file attached, implicit TLS on port
// 465 whatever port says, log-in with the mailbox and its password.
SendMail orderLetter(const QString& server, const QString& mailbox, const QString& password,
                     const QString& file, int port, const QString& pemail, const QString& pklient);
bool ssl(const QString& server, const QString& mailbox, const QString& password,
         const QString& file, int port, const QString& pemail, const QString& pklient,
         const QString& caFile = QString());

}  // namespace platform

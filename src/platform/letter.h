#pragma once
// The mail letter as the SMTP client sends it: a MIME file of CR LF lines, the text part in
// Windows-1251 and each attached file in base64. Header values from the caller lose CR and
// LF, and non-ASCII text in them is written as encoded words (RFC 2047); the letter carries
// Date and Message-ID.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace platform {

struct LetterContent {
    QString from;  // bare address
    QString to;    // bare address
    QString subject;
    QString message_text;
    QStringList file_list{QString()};  // an empty first entry: no attachments
};

// The folder of the letter, the base64 work file and the log: TMP, else TEMP, else the
// system's temporary folder; with a trailing '/'.
QString mail_temp_path();
// temp_path, "e_", the last eight characters of a unique name and ".eml".
QString letter_file_name(const QString& tempPath);
// Five hyphens and the last nine characters of two unique names.
QString get_new_boundary();
// The content type of a file by its extension, or of the longest leading part of the
// extension that has one; "application/octet-stream" when none has.
QString get_content_type(const QString& fileName);
// Encodes a whole file in base64 lines of 72 characters (54 bytes), each ended by CR LF.
Status base64encode(const QString& inputPath, const QString& outputPath);

// The Date value of RFC 5322 and a Message-ID in the sender's domain.
QByteArray mail_date(const QDateTime& now);
QByteArray message_id(const QString& from);

// A header value: CR and LF removed, encoded words when it is not plain ASCII.
QByteArray header_text(const QString& value);

// Writes the letter to emlPath, encoding attachments through base64Path. now stamps Date.
// Fails with "Ошибка создания писма." when the file cannot be written, or with the name of
// an attachment that cannot be read.
Status prepare_letter(const LetterContent& letter, const QString& emlPath,
                      const QString& base64Path, const QString& boundary,
                      const QDateTime& now = QDateTime::currentDateTime());

}  // namespace platform

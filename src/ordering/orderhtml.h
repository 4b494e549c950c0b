#pragma once
// The document order file (.zam): a zip of the rendered order list Order.htm and the order
// header OrderData.xml. Writing replaces an existing file only once the new one is complete;
// reading takes exactly those two members, checked by name and size, into a private folder.

#include <QByteArray>
#include <QString>

#include "platform/result.h"

namespace platform {
class Launcher;
}

namespace ordering {

inline constexpr qint64 kOrderPageLimit = 32 * 1024 * 1024;
inline constexpr qint64 kOrderHeaderLimit = 1024 * 1024;

// The chosen name with its extension made .zam.
QString zamName(const QString& chosen);

// Packs the list body (as Order.htm) and a copy of the header into the order file.
platform::Status writeOrderFile(const QString& zamPath, const QString& body,
                                const QString& headerFile);

struct OpenedOrder {
    QByteArray page;    // Order.htm as stored
    QByteArray header;  // OrderData.xml as stored
};
// The two members of an order file, extracted into workFolder (which the caller owns and
// removes). Any other member, a member name with a folder, or an oversized member refuses
// the file with "Не правильний формат файлу.".
platform::Result<OpenedOrder> readOrderFile(const QString& zamPath, const QString& workFolder);

// The supplier's order mailbox: e-mail c4 of the supplier details file, else the default.
QString supplierMailbox(const QString& htmFolder);
inline const QString kDefaultOrderMailbox = QStringLiteral("order@vessar.example");

// A new name in the sent folder: "UserName", eight digits from the clock, ".zam".
QString sentFileName(const QString& sentFolder);

}  // namespace ordering

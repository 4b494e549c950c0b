#pragma once
// Small files of the sample: flag pictures, attached documents, the display schemas.

#include <QByteArray>
#include <QString>

#include "platform/result.h"

namespace sampledb {

// A 16 by 16 picture (24-bit BMP): a filled disc of the colour on a white ground.
QByteArray flagPicture(quint8 red, quint8 green, quint8 blue);

// A one-page PDF that shows the designation and, transliterated, nothing else: the viewers
// open it; its content is not the point.
QByteArray attachedPdf(const QString& caption);
// A text file in Windows-1251 with the designation and the name.
QByteArray attachedText(const QString& caption, const QString& name);

// usersSettings.xml in Windows-1251. `decipher` names decr as the display function of the
// enciphered fields.
// Without documents (a registry's database) the lists name the designation and name alone.
QByteArray usersSettingsXml(bool decipher, bool documents = true);

// Writes bytes to a file through a temporary file and a rename.
platform::Status writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace sampledb

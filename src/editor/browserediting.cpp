/*
 * Carries out the browser's commands to create, edit and delete documents. Creating and editing
 * build a value tree from the owner's configuration, run the modal editor over it and save the
 * tree if it was accepted and modified. Deletion uses no tree and marks rows in the tables
 * directly, child lists first and the documents table last. An owner without a usable
 * configuration makes each command end without a message.
 */
#include "editor/browserediting.h"

#include "browser/browser.h"
#include "browser/configurationbase.h"
#include "editor/classfld.h"
#include "editor/pickers.h"
#include "model/configuration.h"
#include "model/fielddefinitions.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace editor {

namespace {

// Null when the owner's configuration object is missing or of another class; the pointer is
// borrowed from the browser's configuration.
model::Configuration* configOf(browsing::browser& owner) {
    auto* base = dynamic_cast<browsing::ConfigurationBase*>(owner.oConfig());
    return base ? &base->configuration() : nullptr;
}

}  // namespace

EditorServices BrowserEditing::services(model::Configuration& config) {
    EditorServices s;
    s.programFolder = config.programFolder();
    s.messages = messages_;
    s.onNested = onEditor;
    // The picker's own editor ("Додати") has no picker of its own.
    s.pickReference = [s](classFld& member, QWidget* parent) {
        // The lambda captured its copy of the services before the assignment to pickReference took
        // place, so that copy has an empty pickReference. Capturing by value also keeps it usable
        // after this function returns.
        return pickReference(member, s, parent);
    };
    return s;
}

// Expects root.config to be set. The result tells whether the dialog was accepted, not whether a
// save took place, because editDocuments uses it to decide about going on.
bool BrowserEditing::edit(browsing::browser& owner, classFld& root) {
    edithtml w(root, services(*root.config), &owner);
    if (onEditor) onEditor(w);
    const bool accepted = w.exec() == QDialog::Accepted;
    if (accepted && root.Modified)
        platform::ignoreResult(root.SaveRecord(messages_), "SaveRecord has told the user");
    return accepted;
}

void BrowserEditing::newDocument(browsing::browser& owner) {
    model::Configuration* config = configOf(owner);
    if (!config) return;
    auto root = newDocumentTree(*config);
    if (!root) {
        if (messages_)
            messages_->tell(root.message(), platform::mb::Ok + platform::mb::IconError,
                            QStringLiteral("Помилка"));
        return;
    }
    edit(owner, **root);
}

void BrowserEditing::editDocuments(browsing::browser& owner, const QStringList& iffs) {
    model::Configuration* config = configOf(owner);
    if (!config) return;
    for (const QString& iff : iffs) {
        auto root = documentTree(*config, iff);
        if (!root) {
            if (messages_)
                messages_->tell(root.message(), platform::mb::Ok + platform::mb::IconError,
                                QStringLiteral("Помилка"));
            return;
        }
        // Cancelling one editor ends the whole run; documents accepted before it are already
        // saved.
        if (!edit(owner, **root)) return;
    }
}

bool BrowserEditing::deleteDocuments(browsing::browser& owner, const QStringList& iffs) {
    model::Configuration* config = configOf(owner);
    if (!config || !config->maintbl) return false;
    // The documents table and the tables of its child lists, each with its key column.
    QList<QPair<QString, QString>> tables;
    for (const auto& d : config->members())
        if (d->fldtype == model::fieldtype::List &&
            d->tblname.compare(config->maintbl->fldcaption, Qt::CaseInsensitive) == 0) {
            const QString table = d->getvalstring(QStringLiteral("RefTable"));
            QString key = d->getvalstring(QStringLiteral("KeyFieldName"));
            if (key.isEmpty()) key = QStringLiteral("iff");
            // A list whose table is not in the container is passed over, so it does not block the
            // deletion.
            if (!table.isEmpty() && config->edb().hasTable(table)) tables.push_back({table, key});
        }
    // The documents table goes last: if a child table fails, the document's row is still there and
    // the command can be repeated. Its name comes from RefTable or, when that is empty, from the
    // descriptor's caption.
    tables.push_back({config->maintbl->getvalstring(QStringLiteral("RefTable")).isEmpty()
                          ? config->maintbl->fldcaption
                          : config->maintbl->getvalstring(QStringLiteral("RefTable")),
                      QStringLiteral("iff")});
    for (const auto& [name, key] : tables) {
        auto t = config->edb().openTable(name);
        if (!t) {
            if (messages_)
                messages_->tell(t.message(), platform::mb::Ok + platform::mb::IconError,
                                QStringLiteral("Помилка"));
            return false;
        }
        xbase::Table& table = **t;
        const int c = table.fieldIndex(key);
        if (c < 0) continue;
        // Record numbers start at 1. Deleted rows are passed over, so a table listed for two child
        // lists does no harm on its second turn.
        for (uint32_t r = 1; r <= table.recordCount(); ++r) {
            auto del = table.isDeleted(r);
            auto v = table.value(r, c);
            // The stored key is trimmed before the comparison, so the ids passed in must carry no
            // blanks around them.
            if (!del || *del || !v || !iffs.contains(v->asText().trimmed())) continue;
            if (platform::Status s = table.deleteRecord(r); !s) {
                if (messages_)
                    messages_->tell(s.message(), platform::mb::Ok + platform::mb::IconError,
                                    QStringLiteral("Помилка"));
                return false;
            }
        }
    }
    return true;
}

}  // namespace editor

#pragma once
// Switching a table's set of files (table, memo, structural index) over to new ones as one
// step, so that a process killed at any moment leaves either the old set or the new one.
//
// Every new file is built first under a temporary name beside its target. Before that, the
// journal `<table file>.rewrite` beside the table is put in place (written under another name
// and renamed, so that it is never seen half-written). It lists each move (temporary file ->
// target) and each file to remove, and its first byte tells the state: 'B' while the new files
// are being built, 'S' once they are complete and synced. The flip from 'B' to 'S' is a write
// of that one byte: it is the moment the rewrite takes effect. Then the moves run, the table
// file last, so that a table file that is new means that the whole set is; then the journal
// goes.
//
// The next opening of the table finishes what a killed rewrite left (recover()): in state 'B'
// the temporary files go and the old set stays; in state 'S' the moves still to do and the
// removals run and the new set takes over. Each step can run twice, so a recovery killed in
// turn is finished by the next one. The journal's writer holds a lock on it from before it
// takes the name to after it is removed: an opener that cannot take that lock knows the
// rewrite is still running.
//
// Other xBase programs do not know the journal: after a kill between two moves they see a
// mixed set until this engine opens the table once. The files themselves keep their formats.

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/result.h"
#include "xbase/errors.h"

namespace xbase {

class RewriteJournal {
  public:
    struct Move {
        QString from;  // the new file, complete once the build ends
        QString to;
    };

    // Takes the journal for a rewrite of the table's files; every file named must lie in the
    // table's folder. Fails (kind Locked) while another rewrite of the table is running.
    static Expected<std::unique_ptr<RewriteJournal>> begin(const QString& tablePath,
                                                           std::vector<Move> moves,
                                                           QStringList removals);
    // Drops the temporary files and the journal, unless committed.
    ~RewriteJournal();
    RewriteJournal(const RewriteJournal&) = delete;
    RewriteJournal& operator=(const RewriteJournal&) = delete;

    // The new files are complete: switches the set over. A failure after the flip leaves the
    // journal for the next opening to finish.
    platform::Status commit();
    // The build failed: the temporary files and the journal go; the old set stays.
    void abandon();

    static QString pathFor(const QString& tablePath);
    // At opening: finishes or rolls back an interrupted rewrite of the table. Gives whether
    // there was one; fails with Locked while the rewrite is running, Io when it cannot be
    // finished (a read-only folder, say).
    static Expected<bool> recover(const QString& tablePath);

  private:
    RewriteJournal() = default;

    QString path_;
    QString folder_;
    int fd_ = -1;
    std::vector<Move> moves_;
    QStringList removals_;
    bool done_ = false;
};

}  // namespace xbase

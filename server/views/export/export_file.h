#pragma once

// Where the files a desktop user asks for go (the grid exports, the chart bitmaps), and how
// they are written there. The application folder belongs to root and is no place for them;
// the group's report folder is shared by every member of the group, so a name in it may be
// a link or a hard link that another member planted: such a name is replaced, never
// followed or written through.

#include <QIODevice>
#include <QString>
#include <functional>

namespace olm {

// The folder, with a trailing separator, for a file the user asks for: appFolder's "report"
// folder when this account may write it, else the account's own documents folder (made
// when missing; the home folder when the desktop names none). Asked anew each time, so a
// change of the folder's rights takes effect at once.
QString userFilesFolder(const QString& appFolder);

// replaceFileAside (file_aside.h) for the exports: a link under the name is replaced, never
// followed. Throws ExportError (sheet.h) naming path.
void writeFileAside(const QString& path, const std::function<void(QIODevice&)>& write);

} // namespace olm

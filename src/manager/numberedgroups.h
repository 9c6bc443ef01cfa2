#pragma once

#include <QList>
#include <QString>

class PlainIniFile;

// The numbers n of the child groups "<prefix><n>" of `group` in `file`, ascending, each once, for n
// below `count`. Only the spelling a list writer uses counts ("Para0", "Para12"; not "Para012").
// Lists stored as numbered groups read only the entries the file holds with it, whatever count the
// file declares.
QList<int> numberedGroups(const PlainIniFile& file, const QString& group, const QString& prefix,
                          qlonglong count);

#include "resources/resourcelookup.h"

#include <QDir>
#include <QFile>

namespace {

// The entry of `dir` whose name equals `name` regardless of case, or an empty string.
QString FindEntry(const QDir& dir, const QString& name, QDir::Filters filters)
{
    const QStringList entries = dir.entryList(filters);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

} // namespace

ResourceNotFound::ResourceNotFound(const QString& name)
    : std::runtime_error(QStringLiteral("Resource %1 not found").arg(name).toStdString())
{
}

QByteArray LoadResource(const QString& name, const QString& type)
{
    // Embedded resources live under ":/<TYPE>/<NAME>".
    const QString typeDir = FindEntry(QDir(QStringLiteral(":/")), type, QDir::Dirs);
    const QString path = typeDir.isEmpty() ? QString() : FindEntry(QDir(typeDir), name, QDir::Files);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw ResourceNotFound(name);
    return file.readAll();
}

#pragma once

// Files named by their bytes, for the tests of names that are not UTF-8 and of what a rendering
// leaves in a folder: a folder of a test's own, its entries as bytes, a file's bytes and checksum.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

// A new folder under the system's temporary folder, removed with all it holds. Others may enter
// it (0755), so that a child process running as another user reaches the files in it.
class RawFolder {
public:
    RawFolder()
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/vortelle-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
        ::chmod(path_.constData(), 0755);
    }
    ~RawFolder()
    {
        std::error_code ignored;
        // Folders a test locked are opened again first, for a test that does not run as root.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Fs(path_), ignored)) {
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(Fs(path_), ignored);
    }

    RawFolder(const RawFolder&) = delete;
    RawFolder& operator=(const RawFolder&) = delete;

    const QByteArray& Path() const { return path_; }
    QByteArray Path(const QByteArray& name) const { return path_ + '/' + name; }

    // The names in the folder, as bytes.
    std::set<QByteArray> Entries(const QByteArray& subfolder = {}) const
    {
        std::set<QByteArray> names;
        std::error_code ignored;
        const QByteArray folder = subfolder.isEmpty() ? path_ : Path(subfolder);
        for (const auto& entry : std::filesystem::directory_iterator(Fs(folder), ignored))
            names.insert(QByteArray::fromStdString(entry.path().filename().native()));
        return names;
    }

    static std::filesystem::path Fs(const QByteArray& path)
    {
        return std::string(path.constData(), path.size());
    }

private:
    QByteArray path_;
};

inline bool WriteRawFile(const QByteArray& path, const QByteArray& bytes)
{
    std::ofstream file(path.constData(), std::ios::binary | std::ios::trunc);
    file.write(bytes.constData(), bytes.size());
    return static_cast<bool>(file);
}

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadRawFile(const QByteArray& path)
{
    std::ifstream file(path.constData(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(bytes);
}

inline QByteArray Checksum(const QByteArray& path)
{
    return QCryptographicHash::hash(ReadRawFile(path), QCryptographicHash::Sha256).toHex();
}

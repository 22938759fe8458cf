#include "platform/files/tar_gz_archive.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace kiv::TarGzArchive {

namespace {

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;
using Writer = std::unique_ptr<archive, WriteCloser>;

constexpr int maximumLinkHops = 40;

QString libraryError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown archive error");
}

std::optional<QString> openArchive(const QString& path, Reader& reader) {
    reader.reset(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK)
        return "the archive couldn’t be opened: " + libraryError(reader.get());
    return std::nullopt;
}

QString pathOf(archive_entry* entry) {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    return utf8 ? QString::fromUtf8(utf8) : QFile::decodeName(archive_entry_pathname(entry));
}

// A member's path as its parts, without "." parts and empty parts (so the folder itself, "./", has
// none); none when it is absolute, empty or has a ".." part.
std::optional<QStringList> relativeParts(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/')) return std::nullopt;
    QStringList parts;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..") return std::nullopt;
        if (part != u".") parts.append(part);
    }
    return parts;
}

// The archive's members, as far as the check needs them.
struct Listing {
    QHash<QString, QString> links;  // symbolic link's path (parts joined) -> its target
    QStringList paths;              // every member in order; "" for the folder itself, which is not written
    qint64 totalBytes = 0;
};

// Follows `path` (relative to the folder) through the archive's own symbolic links, as the file system
// will once they are written; false when it climbs above the folder, is absolute or loops.
bool staysInside(const QString& path, const QHash<QString, QString>& links) {
    QStringList todo = path.split(u'/', Qt::SkipEmptyParts);
    QStringList resolved;
    int hops = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == u".") continue;
        if (part == u"..") {
            if (resolved.isEmpty()) return false;
            resolved.removeLast();
            continue;
        }
        const QString candidate = (resolved + QStringList{part}).join(u'/');
        const auto link = links.constFind(candidate);
        if (link == links.cend()) {
            resolved.append(part);
            continue;
        }
        if (++hops > maximumLinkHops || link->startsWith(u'/')) return false;
        todo = link->split(u'/', Qt::SkipEmptyParts) + todo;
    }
    return true;
}

std::optional<QString> checkMember(archive_entry* entry, Listing& listing) {
    const QString path = pathOf(entry);
    const std::optional<QStringList> parts = relativeParts(path);
    if (!parts) return "the member “" + path + "” leads outside the folder";
    if (parts->isEmpty()) {
        if (archive_entry_filetype(entry) != AE_IFDIR || archive_entry_hardlink(entry))
            return "the member “" + path + "” is not a file, a folder or a link";
        listing.paths.append(QString());
        return std::nullopt;
    }
    for (qsizetype n = 1; n < parts->size(); ++n) {
        if (listing.links.contains(parts->first(n).join(u'/')))
            return "the member “" + path + "” lies behind a link";
    }
    const QString joined = parts->join(u'/');
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        const std::optional<QStringList> target = relativeParts(QString::fromUtf8(hardlink));
        if (!target || target->isEmpty() || !staysInside(target->join(u'/'), listing.links))
            return "the link “" + path + "” points outside the folder";
    } else {
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            listing.totalBytes += std::max<la_int64_t>(archive_entry_size(entry), 0);
            break;
        case AE_IFDIR:
            break;
        case AE_IFLNK: {
            const QString target = QString::fromUtf8(archive_entry_symlink(entry));
            const QString parent = parts->size() > 1 ? parts->first(parts->size() - 1).join(u'/') : QString();
            if (target.isEmpty() || target.startsWith(u'/') || !staysInside(parent + u'/' + target, listing.links))
                return "the link “" + path + "” points outside the folder";
            listing.links.insert(joined, target);
            break;
        }
        default:
            return "the member “" + path + "” is not a file, a folder or a link";
        }
    }
    listing.paths.append(joined);
    return std::nullopt;
}

// Reads every header, refusing the archive at the first member that would leave the folder. Links
// are checked again at the end, against every link of the archive, since a later link can change
// where an earlier one leads.
std::optional<QString> list(const QString& archivePath, Listing& listing) {
    Reader reader;
    if (auto failure = openArchive(archivePath, reader)) return failure;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (auto failure = checkMember(entry, listing)) return failure;
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            return "the archive couldn’t be read: " + libraryError(reader.get());
    }
    if (status != ARCHIVE_EOF) return "the archive couldn’t be read: " + libraryError(reader.get());
    for (auto link = listing.links.cbegin(); link != listing.links.cend(); ++link) {
        const qsizetype slash = link.key().lastIndexOf(u'/');
        const QString parent = slash < 0 ? QString() : link.key().left(slash);
        if (!staysInside(parent + u'/' + link.value(), listing.links))
            return "the link “" + link.key() + "” points outside the folder";
    }
    return std::nullopt;
}

std::optional<QString> copyData(archive* reader, archive* writer, qint64& written, const Listing& listing,
                                const std::function<void(double)>& progress) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int status = ARCHIVE_OK;
    while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            return "the update couldn’t be written: " + libraryError(writer);
        written += static_cast<qint64>(size);
        if (progress && listing.totalBytes > 0)
            progress(std::min(1.0, static_cast<double>(written) / static_cast<double>(listing.totalBytes)));
    }
    if (status != ARCHIVE_EOF) return "the archive couldn’t be read: " + libraryError(reader);
    return std::nullopt;
}

std::optional<QString> extract(const QString& archivePath, const QString& folder, const Listing& listing,
                               const std::function<void(double)>& progress) {
    Reader reader;
    if (auto failure = openArchive(archivePath, reader)) return failure;
    Writer writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    // The folder's own path is resolved so that a link above it does not trip the link check.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return "the folder “" + folder + "” is missing";
    archive_entry* entry = nullptr;
    qint64 written = 0;
    for (qsizetype index = 0; index < listing.paths.size(); ++index) {
        if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK)
            return "the archive couldn’t be read: " + libraryError(reader.get());
        // The archive is read a second time: it must still hold what was checked.
        if (relativeParts(pathOf(entry)).value_or(QStringList()).join(u'/') != listing.paths[index])
            return QStringLiteral("the archive changed while it was unpacked");
        if (listing.paths[index].isEmpty()) continue;
        archive_entry_copy_pathname(entry, QFile::encodeName(root + u'/' + listing.paths[index]).constData());
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            const QString target = relativeParts(QString::fromUtf8(hardlink)).value_or(QStringList()).join(u'/');
            archive_entry_copy_hardlink(entry, QFile::encodeName(root + u'/' + target).constData());
        }
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return "the update couldn’t be written: " + libraryError(writer.get());
        if (archive_entry_size(entry) > 0) {
            if (auto failure = copyData(reader.get(), writer.get(), written, listing, progress)) return failure;
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return "the update couldn’t be written: " + libraryError(writer.get());
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return "the update couldn’t be written: " + libraryError(writer.get());
    if (progress) progress(1.0);
    return std::nullopt;
}

}  // namespace

std::optional<QString> unpack(const QString& archivePath, const QString& folder,
                              const std::function<void(double)>& progress) {
    Listing listing;
    if (auto failure = list(archivePath, listing)) return failure;
    return extract(archivePath, folder, listing, progress);
}

}  // namespace kiv::TarGzArchive

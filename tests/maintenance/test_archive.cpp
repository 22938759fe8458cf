/*
 * Builds a gzip-compressed tar archive in memory with libarchive. The writer hands its output to a
 * callback that appends to a byte array, and each member becomes one header, followed by data for
 * plain files. Paths and link targets are passed on unchecked, which lets tests describe archives
 * that an unpacker must refuse.
 */
#include "test_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace kiv::test {

namespace {

// The returned count tells libarchive how much was taken; anything below length would count as a
// partial write.
la_ssize_t appendTo(archive*, void* data, const void* buffer, size_t length) {
    static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer), static_cast<qsizetype>(length));
    return static_cast<la_ssize_t>(length);
}

// A hard link has no file type of its own: it is a regular entry whose hard link field is set.
int typeOf(ArchiveMember::Type type) {
    switch (type) {
    case ArchiveMember::Type::folder: return AE_IFDIR;
    case ArchiveMember::Type::symlink: return AE_IFLNK;
    case ArchiveMember::Type::fifo: return AE_IFIFO;
    case ArchiveMember::Type::file:
    case ArchiveMember::Type::hardlink: return AE_IFREG;
    }
    return AE_IFREG;
}

}  // namespace

QByteArray makeTarGz(const std::vector<ArchiveMember>& members) {
    QByteArray bytes;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    // A last block size of 1 leaves the final block without padding.
    archive_write_set_bytes_in_last_block(writer, 1);
    if (archive_write_open(writer, &bytes, nullptr, appendTo, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    for (const ArchiveMember& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, member.path.toUtf8().constData());
        archive_entry_set_filetype(entry, static_cast<unsigned>(typeOf(member.type)));
        archive_entry_set_perm(entry, static_cast<mode_t>(member.mode));
        archive_entry_set_mtime(entry, 1'700'000'000, 0);
        if (member.type == ArchiveMember::Type::symlink) archive_entry_copy_symlink(entry, member.target.toUtf8().constData());
        if (member.type == ArchiveMember::Type::hardlink) archive_entry_copy_hardlink(entry, member.target.toUtf8().constData());
        const bool hasData = member.type == ArchiveMember::Type::file;
        // The size is part of the header, so it has to be set before the header is written.
        // Members without data get 0, even if content was filled in.
        archive_entry_set_size(entry, hasData ? member.content.size() : 0);
        archive_write_header(writer, entry);
        if (hasData) archive_write_data(writer, member.content.constData(), static_cast<size_t>(member.content.size()));
        archive_entry_free(entry);
    }
    // Closing flushes buffered data and the end of the archive through appendTo, so bytes is
    // complete only after this call.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

}  // namespace kiv::test

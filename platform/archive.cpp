/*
 * Reads, unpacks and builds ZIP archives through libzip, and holds a sink for log lines. Reading
 * goes in two steps: the whole file is taken into memory, then the archive is opened over those
 * bytes, so that checks and extraction see the same content even if the file on disk changes
 * meanwhile. Extraction accepts an archive with exactly one plain file, writes it under the name
 * the caller asked for, and removes what it wrote if a later step fails. Changes to an archive
 * reach the disk in libzip's close, so its result decides success.
 */
#include "platform/helpers.h"

#include "platform/helperlog.h"
#include "platform/utility.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

TextSink gLogSink = nullptr;

}  // namespace

void HELPERS_SetLogSink(void (*sink)(const std::string& line))
{
    gLogSink = sink;
}

void HELPERS_Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintToSink(gLogSink, format, args);
    va_end(args);
}

namespace {

// Failures by kind: the input is no usable archive, it is one but breaks a rule kept here, or the
// output could not be written.
constexpr int kUnzipNotAnArchive = -1;
constexpr int kUnzipRefused = -2;
constexpr int kUnzipWriteFailed = -3;

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

int UnzipFailed(int code, const std::string& what, const char* archivePath, UnzipReport* report)
{
    if (report)
        report->why = what;
    HELPERS_Log("FILECOMPUTILS_UnzipFile::CDotNetInvokeGenericMember=%ld %s %s", static_cast<long>(code), what.c_str(),
                archivePath);
    DebugPrintf("FILECOMPUTILS_UnzipFile::CDotNetInvokeGenericMember=%ld %s %s\n", static_cast<long>(code), what.c_str(),
                archivePath);
    return code;
}

// Writes every byte; a short write is followed up, so that a failure has its reason in errno.
bool WriteAll(int file, const char* bytes, std::size_t count)
{
    // A write may take less than asked: of 100 bytes with 60 taken, the next round starts 60 bytes
    // on with 40 left. An interrupted write is simply tried again.
    while (count > 0) {
        ssize_t written = ::write(file, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string WriteFailure()
{
    return std::string("write failed: ") + std::strerror(errno);
}

// Keeps out names that could lead out of a target folder, with the backslash counted as a
// separator too.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// Judges by the Unix mode, which is looked at only for entries marked as made on Unix. For other
// entries, or when the attributes cannot be read, the answer is false.
bool IsLinkOrFolder(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
        // The mode is in the upper 16 bits: attributes of 0xA1FF0000 give 0xA1FF, a symbolic link
        // with mode 0777.
        mode_t mode = attributes >> 16;
        if (S_ISLNK(mode) || S_ISDIR(mode))
            return true;
    }
    return false;
}

// Gives the open archive its comment (at most 65,535 bytes): true when it took it.
bool SetComment(zip_t* archive, const std::string& comment)
{
    // The length is checked before the cast, which would otherwise turn 65,536 into 0.
    return comment.size() <= UINT16_MAX &&
           zip_set_archive_comment(archive, comment.data(), static_cast<zip_uint16_t>(comment.size())) == 0;
}

}  // namespace

namespace {

// The archive in memory, opened for reading: what is read from it is what was read from disk once.
zip_t* OpenBytes(const std::string& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads from it in place, so the bytes must
    // outlive the returned archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // An open that succeeds takes the source over; after one that fails it is still ours to free.
    if (source && !archive)
        zip_source_free(source);
    zip_error_fini(&error);
    return archive;
}

}  // namespace

int FILECOMPUTILS_ReadArchive(const char* archivePath, std::string* bytes, std::string* why)
{
    // The operator's file, wherever a link points: but only a regular file, never a FIFO or a
    // device that would hold the read.
    const int file = ::open(archivePath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        *why = std::strerror(errno);
        return kUnzipNotAnArchive;
    }
    struct stat status {};
    int result = kUnzipNotAnArchive;
    // Asked of the open descriptor, so the type and size belong to the very file that is read,
    // even if the path is changed in between.
    if (::fstat(file, &status) != 0)
        *why = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        *why = "not a regular file";
    else if (status.st_size > kArchiveMaxBytes)
        *why = "larger than " + std::to_string(kArchiveMaxBytes) + " bytes";
    else if (ReadOpenFile(file, static_cast<std::size_t>(status.st_size), bytes, why) == 0)
        result = 0;
    ::close(file);
    return result;
}

int FILECOMPUTILS_UnzipFileTo(const char* archivePath, const char* folder, const char* entryName, UnzipReport* report)
{
    std::string bytes, why;
    if (FILECOMPUTILS_ReadArchive(archivePath, &bytes, &why) != 0)
        return UnzipFailed(kUnzipNotAnArchive, "not a readable ZIP archive (" + why + ")", archivePath, report);
    return FILECOMPUTILS_UnzipBytesTo(bytes, archivePath, folder, entryName, report);
}

// Returns 0 also when the archive's file has another name and nothing was written, so 0 alone does
// not prove that there is an extracted file. The content comes from bytes; archivePath serves only
// for the messages.
int FILECOMPUTILS_UnzipBytesTo(const std::string& bytes, const char* archivePath, const char* folder, const char* entryName,
                               UnzipReport* report)
{
    std::unique_ptr<zip_t, ZipCloser> archive(OpenBytes(bytes));
    if (!archive)
        return UnzipFailed(kUnzipNotAnArchive, "not a readable ZIP archive", archivePath, report);
    if (const zip_int64_t entries = zip_get_num_entries(archive.get(), 0); entries != 1)
        return UnzipFailed(kUnzipRefused, "the archive must hold exactly one file (it holds " + std::to_string(entries) + ")",
                           archivePath, report);

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), 0, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
        return UnzipFailed(kUnzipNotAnArchive, "unreadable entry", archivePath, report);
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return UnzipFailed(kUnzipRefused, "encrypted entry", archivePath, report);
    if (IsLinkOrFolder(archive.get(), 0))
        return UnzipFailed(kUnzipRefused, "entry is not a plain file (a link or a folder)", archivePath, report);
    // An early refusal by the size the archive states, before any file is created. The count in
    // the loop below holds the limit in any case.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(kUnzipMaxEntryBytes))
        return UnzipFailed(kUnzipRefused, "entry too large", archivePath, report);
    // Any other name, a hostile one included, is never written: the caller then finds no file. The
    // name is matched in any case ("qn7-update.DAT"), as an archiver on another system may write it.
    if (!IsPlainName(stat.name) || ::strcasecmp(stat.name, entryName) != 0) {
        HELPERS_Log("FILECOMPUTILS_UnzipFile::the archive's file is not %s", entryName);
        if (report)
            report->otherName = PrintableText(std::string(stat.name, strnlen(stat.name, 255)));
        return 0;
    }

    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive.get(), 0, 0));
    if (!entry)
        return UnzipFailed(kUnzipNotAnArchive, zip_strerror(archive.get()), archivePath, report);

    // A new file of its own: whatever stands at that name (a file, a link, a FIFO) is not written
    // through.
    std::string target = std::string(folder) + "/" + entryName;
    // The name is the caller's, not the one in the archive, so a match in other letter case still
    // lands where the caller looks.
    int file = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0)
        return UnzipFailed(kUnzipWriteFailed, std::string("cannot create the extracted file: ") + std::strerror(errno),
                           target.c_str(), report);
    long long total = 0;
    int result = 0;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        zip_int64_t got = zip_fread(entry.get(), chunk.data(), chunk.size());
        if (got < 0) {
            result = UnzipFailed(kUnzipNotAnArchive, "damaged entry", archivePath, report);
            break;
        }
        if (got == 0)
            break;
        total += got;
        // The stored size is not trusted: the bytes themselves are counted.
        if (total > kUnzipMaxEntryBytes) {
            result = UnzipFailed(kUnzipRefused, "entry too large", archivePath, report);
            break;
        }
        if (!WriteAll(file, chunk.data(), static_cast<std::size_t>(got))) {
            result = UnzipFailed(kUnzipWriteFailed, WriteFailure(), target.c_str(), report);
            break;
        }
    }
    // The close can be the first to report a write error, so it counts as a failure too, unless an
    // earlier one has already set the result.
    if (::close(file) != 0 && result == 0)
        result = UnzipFailed(kUnzipWriteFailed, WriteFailure(), target.c_str(), report);
    if (result != 0)
        ::unlink(target.c_str());
    return result;
}

// Nothing reaches the disk before zip_close, where libzip also reads the buffers, so the entries'
// bytes must stay in place until then. When an earlier step fails, the archive is discarded and a
// file already at that path stays as it was.
int FILECOMPUTILS_ZipFiles(const char* archivePath, const std::vector<ZipEntry>& entries, const std::string& comment)
{
    int error = 0;
    zip_t* archive = zip_open(archivePath, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return kUnzipWriteFailed;
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        // A successful add takes the source over. ZIP_FL_OVERWRITE makes a repeated name replace
        // the earlier entry rather than fail.
        zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return kUnzipWriteFailed;
        }
        // A reproducible build sets the time its files carry.
        if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
            zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), static_cast<time_t>(std::strtoll(epoch, nullptr, 10)),
                               0);
        // A file anyone may read and only its owner write, once extracted by any unzip.
        const mode_t mode = entry.symbolicLink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        // The reverse of the shift in IsLinkOrFolder: mode 0100644 is 0x81A4 and is stored as
        // 0x81A40000.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16);
    }
    if (!comment.empty() && !SetComment(archive, comment)) {
        zip_discard(archive);
        return kUnzipWriteFailed;
    }
    // A failed close leaves the archive open, so it still has to be discarded.
    return zip_close(archive) == 0 ? 0 : (zip_discard(archive), kUnzipWriteFailed);
}

int FILECOMPUTILS_ReadArchiveComment(const char* archivePath, std::size_t maxBytes, std::string* comment)
{
    std::string bytes, why;
    if (FILECOMPUTILS_ReadArchive(archivePath, &bytes, &why) != 0)
        return kUnzipNotAnArchive;
    return FILECOMPUTILS_ReadArchiveCommentOf(bytes, maxBytes, comment);
}

// An archive without a comment gives an empty string and 0; a comment longer than maxBytes is
// refused whole, not cut.
int FILECOMPUTILS_ReadArchiveCommentOf(const std::string& bytes, std::size_t maxBytes, std::string* comment)
{
    std::unique_ptr<zip_t, ZipCloser> archive(OpenBytes(bytes));
    if (!archive)
        return kUnzipNotAnArchive;
    int length = 0;
    // Raw, so the bytes come back as stored, with no conversion of character set.
    const char* text = zip_get_archive_comment(archive.get(), &length, ZIP_FL_ENC_RAW);
    if (length < 0 || static_cast<std::size_t>(length) > maxBytes)
        return kUnzipRefused;
    comment->assign(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
    return 0;
}

int FILECOMPUTILS_SetArchiveComment(const char* archivePath, const std::string& comment)
{
    // Checked before the open, so that a comment too long is reported as refused; SetComment's own
    // check would end in the code for a failed write.
    if (comment.size() > UINT16_MAX)
        return kUnzipRefused;
    int error = 0;
    // Without ZIP_CREATE, a path that holds no file is an error and not the start of a new
    // archive.
    zip_t* archive = zip_open(archivePath, 0, &error);
    if (!archive)
        return kUnzipNotAnArchive;
    if (!SetComment(archive, comment)) {
        zip_discard(archive);
        return kUnzipWriteFailed;
    }
    return zip_close(archive) == 0 ? 0 : (zip_discard(archive), kUnzipWriteFailed);
}

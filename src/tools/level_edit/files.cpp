// The level editor's files: a level file or its text source opened, saved
// atomically (or in place where a folder takes no new file), the text
// source written beside it, and what to ask when another program changed
// the file meanwhile.
#include "tools/level_edit/model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/file_read.h"
#include "tools/level_check.h"

namespace level_edit {
namespace {

// Compares from the end of `s`, folding only A-Z in `s` itself, so `suffix` must be given in lower
// case. "LEVEL004.LVL" matches ".lvl"; a name shorter than the suffix never matches.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The part after the last slash; a path without a slash comes back whole, and one that ends in a
// slash gives "".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// LEVEL004.LVL and level004.txt are the game's level 5.
int LevelNumberOf(const std::string& path) {
    const std::string base = BaseName(path);
    // Only all-capital or all-small "level" followed by at least three characters counts; any
    // other name falls back to level 1. The size test also keeps the digit loop inside the string.
    if (base.size() < 8 || (base.compare(0, 5, "LEVEL") != 0 && base.compare(0, 5, "level") != 0))
        return 1;
    int n = 0;
    for (int i = 5; i < 8; ++i) {
        if (base[i] < '0' || base[i] > '9') return 1;
        n = n * 10 + (base[i] - '0');
    }
    // File numbers count from 0 and the game's from 1: the digits 004 give n = 0, 0, 4 and the
    // result 5.
    return n + 1;
}

// The kind of a file that is no regular file, for a message.
const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// Where a write to `path` lands: through symbolic links, a dangling one
// included, to the name that the last of them gives.
std::string FollowLinks(const std::string& path) {
    std::string at = path;
    // The hop limit ends a ring of links, which would otherwise be followed for ever.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        // lstat looks at the name itself, not at what it points to. A name that does not exist
        // fails here and is returned, which is how a dangling link yields the file to be made.
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char buf[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return at;
        const std::string to(buf, size_t(n));
        const size_t slash = at.find_last_of('/');
        // An absolute link replaces the whole path; a relative one counts from the folder that
        // holds the link. With "a/b.LVL" pointing to "c/d.LVL" the next name is "a/c/d.LVL".
        at = to[0] == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
    }
    return at;
}

// A file's bytes over its old ones, for a folder that takes no new file;
// the old bytes go back when the write fails.
bool WriteInPlace(const std::string& target, const std::string& data, std::string* error) {
    const int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    // The size limit bounds how much of the old file is held in memory for putting back. A refusal
    // here comes before any byte is changed; errno tells the reason only when open itself failed,
    // so the other cases report EINVAL.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > off_t(level::kMaxTextSize)) {
        *error = "cannot write " + target + " in place: " + std::strerror(fd < 0 ? errno : EINVAL);
        if (fd >= 0) close(fd);
        return false;
    }
    std::string old(size_t(st.st_size), '\0');
    // The old bytes must be in hand before the first write, or there would be nothing to restore;
    // a short read therefore stops the write as well.
    const bool read = pread(fd, old.data(), old.size(), 0) == ssize_t(old.size());
    // A short write sets no errno. Clearing it first lets the message below fall back to EIO
    // instead of showing a stale reason.
    errno = 0;
    // The steps run in this order and stop at the first failure. The cut comes after the write
    // because new data may be shorter: 2000 bytes over 3000 would leave 1000 old ones at the end.
    const bool ok = read && pwrite(fd, data.data(), data.size(), 0) == ssize_t(data.size()) &&
                    ftruncate(fd, off_t(data.size())) == 0 && fsync(fd) == 0;
    if (!ok) {
        *error = "cannot write " + target + ": " + std::strerror(errno ? errno : EIO);
        // Restores only what was read completely, then cuts the file back to its old length in
        // case the failed write had made it longer.
        if (read && pwrite(fd, old.data(), old.size(), 0) == ssize_t(old.size())) {
            [[maybe_unused]] const int r = ftruncate(fd, st.st_size);
        }
    }
    close(fd);
    return ok;
}

}  // namespace

// The name decides before the content does. `content` may be null, as for a file that does not
// exist yet, and then a name without a known ending means text.
Format FormatOf(const std::string& path, const std::string* content) {
    if (EndsWithNoCase(path, ".lvl")) return Format::Lvl;
    if (EndsWithNoCase(path, ".txt")) return Format::Text;
    // Exactly the size of a level file is not proof enough, since a text can have that length too;
    // it counts as a level file only when it does not parse as text.
    if (content && content->size() == level::kFileSize) {
        level::Image img;
        std::vector<level::Diagnostic> errors;
        if (!level::ParseText(*content, &img, &errors)) return Format::Lvl;
    }
    return Format::Text;
}

// stat follows links, so the stamp describes the file behind the name. When stat fails the stamp
// stays at its defaults with `exists` false, and two such stamps compare equal.
FileStamp StampOf(const std::string& path) {
    FileStamp f;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return f;
    f.exists = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    // Widened to 64 bits before multiplying, so the nanoseconds fit: 5 s and 20 ns become
    // 5000000020.
    f.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return f;
}

// Expects a fresh session and an empty `error`: the header lines and the parse messages are
// appended to what is there. On false the session may be partly filled and is not to be edited.
bool Open(const std::string& path, Session* s, std::string* error) {
    s->path = path;
    s->level_number = LevelNumberOf(path);
    std::string data;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // Only a missing file starts a new level. Any other failure, such as a folder that may not
        // be searched, is reported, since a file may well be there.
        if (errno != ENOENT) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        s->format = FormatOf(path, nullptr);
        s->image = s->saved = NewLevel();
        // Although `image` and `saved` are equal, this makes Dirty() true, so even an untouched
        // new level counts as not saved.
        s->on_disk = false;
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = path + ": is a directory";
        return false;
    }
    // Only a file can be saved again: a FIFO or a device is never read.
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": is " + KindOf(st.st_mode) + ", not a level file or a level text";
        return false;
    }
    // The name alone picks the read limit, because the content is not known yet; a file with
    // neither ending gets the larger text limit.
    const bool lvl = EndsWithNoCase(path, ".lvl");
    std::string why;
    if (!tools::ReadBounded(path, lvl ? level::kFileSize : level::kMaxTextSize,
                            lvl ? "a level file" : "a level text", &data, &why)) {
        *error = path + ": " + why;
        return false;
    }
    s->stamp = StampOf(path);
    s->format = FormatOf(path, &data);
    if (s->format == Format::Lvl) {
        // Must come before the copy below, which fills the fixed-size image from however many
        // bytes `data` holds.
        if (data.size() != level::kFileSize) {
            *error = path + ": size is " + std::to_string(data.size()) +
                     " bytes, a level file has " + std::to_string(level::kFileSize);
            return false;
        }
        std::copy(data.begin(), data.end(), s->image.begin());
        // The length byte is checked here because the starting segments have room for kMaxBeg
        // entries only; 0 would leave a worm without a head.
        const int len = s->image[level::kOffBegLen];
        if (len < 1 || len > level::kMaxBeg) {
            *error = path + ": the worm starts with " + std::to_string(len) +
                     " segments; the editor needs 1 to 20";
            return false;
        }
        // std::find returns the end of the name field when it holds no zero byte, and a name
        // without one would run on into the bytes after it.
        if (std::find(&s->image[level::kOffName], &s->image[level::kOffName] + level::kNameSize,
                      0) == &s->image[level::kOffName] + level::kNameSize) {
            *error = path + ": the level's name has no end (no zero byte in its 40 bytes)";
            return false;
        }
        s->image = level::Canonical(s->image);
    } else {
        // The comment that opens a source says what the level is about; it
        // stays when the source is written anew.
        for (size_t pos = 0; pos < data.size();) {
            // Takes one line with its newline; a last line without one ends at the end of the
            // data. `end` is always beyond `pos`, so `line` is never empty and line[0] exists.
            size_t end = data.find('\n', pos);
            end = end == std::string::npos ? data.size() : end + 1;
            const std::string line = data.substr(pos, end - pos);
            // Blank lines belong to the header too. The first line that is neither blank nor has
            // '#' in its first column ends it; an indented '#' ends it as well.
            if (line[0] != '#' && line.find_first_not_of(" \t\r\n") != std::string::npos) break;
            s->header += line;
            pos = end;
        }
        std::vector<level::Diagnostic> errors;
        if (!level::ParseText(data, &s->image, &errors)) {
            // Every problem is reported, one per line, so that the source can be mended in one go.
            for (const auto& e : errors) {
                if (!error->empty()) *error += "\n";
                *error += level::FormatDiagnostic(path, e);
            }
            return false;
        }
    }
    // Both formats meet here: the level just read is the state that Dirty() compares with.
    s->saved = s->image;
    s->on_disk = true;
    return true;
}

// Builds the bytes in memory without touching the disk or the session. `format` may differ from
// the session's own, as when the text of a .LVL is written beside it.
bool Serialise(const Session& s, Format format, std::string* out, std::string* error) {
    if (format == Format::Lvl) {
        const level::Image img = level::Canonical(s.image);
        out->assign(img.begin(), img.end());
        return true;
    }
    if (!level::WriteText(s.image, BaseName(s.path), out, error)) return false;
    // In place of the written text's own opening comment, the source's.
    if (format == Format::Text && s.format == Format::Text &&
        s.header.find_first_not_of(" \t\r\n") != std::string::npos) {
        // The written comment reaches to the first blank line. With "# new\n\nname" `body` is 5,
        // and the text from 6 on starts with the second newline, so the result is "# old\n\nname".
        // The header's own trailing newlines are dropped first, or blank lines would pile up with
        // each save.
        const size_t body = out->find("\n\n");
        if (body != std::string::npos && (*out)[0] == '#') {
            std::string head = s.header;
            while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) head.pop_back();
            *out = head + "\n" + out->substr(body + 1);
        }
    }
    return true;
}

// Writes a temporary file, syncs it and renames it over the target, in that order, so a failure
// before the rename leaves the old file untouched. Only when no temporary file can be made does an
// existing file go to WriteInPlace().
bool WriteAtomically(const std::string& path, const std::string& data, std::string* error) {
    // rename would replace a link itself, so the real file's name is worked out first.
    const std::string target = FollowLinks(path);
    struct stat st;
    const bool existed = stat(target.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        *error = target + " is " + (S_ISDIR(st.st_mode) ? "a directory" : KindOf(st.st_mode)) +
                 ", not replaced";
        return false;
    }
    // A file made read-only was protected by its owner: not replaced, not
    // even by the superuser (as the game takes such a level for missing).
    if (existed && ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
        *error = "not saved: " + target + " is read-only (chmod u+w " + target +
                 " lets the editor replace it)";
        return false;
    }
    mode_t mode;
    if (existed) {
        // A replaced file keeps its permission bits, since the rename puts a new file in its
        // place.
        mode = st.st_mode & 07777;
    } else {
        // umask can be read only by setting it, hence the second call that puts it back. A mask of
        // 022 gives a new file 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    // Made in the target's own folder because rename cannot cross file systems: "levels/A.LVL" is
    // written first as "levels/.A.LVL." and six characters that mkstemp picks.
    std::string tmp = dir + "/." + BaseName(target) + ".XXXXXX";
    // mkstemp writes the chosen name into its argument, so it needs a writable buffer with a
    // closing zero.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        // Kept at once, because later calls may change errno before the message is made.
        const int why = errno;
        // A folder that takes no new file: the file itself still takes
        // its new bytes.
        if (existed &&
            (why == EACCES || why == EPERM || why == EROFS || why == ENOSPC || why == EDQUOT))
            return WriteInPlace(target, data, error);
        *error = "cannot make a new file in " + dir + ": " + std::strerror(why);
        return false;
    }
    tmp = name.data();
    // Builds the message before close and unlink, which could overwrite errno. For use only while
    // `fd` is open.
    auto fail = [&](const char* what) {
        *error = std::string(what) + " " + tmp + ": " + std::strerror(errno);
        close(fd);
        unlink(tmp.c_str());
        return false;
    };
    // write may take only part of the data, so the loop goes on from `off`; a call interrupted by
    // a signal is repeated. A write that takes nothing is treated as a full disk, or the loop
    // would never end.
    for (size_t off = 0; off < data.size();) {
        const ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return fail("cannot write");
        off += size_t(n);
    }
    // mkstemp makes the file readable and writable by its owner alone, so the wanted mode has to
    // be set explicitly.
    if (fchmod(fd, mode) != 0) return fail("cannot set the permissions of");
    // The bytes must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (fsync(fd) != 0) return fail("cannot write");
    // close can report a late write error. `fail` is not used here because it would close the
    // descriptor a second time.
    if (close(fd) != 0) {
        *error = "cannot write " + tmp + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        *error = "cannot replace " + target + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

namespace {
// The question before a file that is not as the editor knows it is replaced.
std::string ChangedQuestion(const std::string& path, const FileStamp& known) {
    const FileStamp now = StampOf(path);
    // A file that has vanished needs no question, as nothing would be lost by writing it again.
    if (!now.exists || now == known) return "";
    if (!known.exists) return path + " was made by another program: replace it?";
    return path + " was changed by another program since it was read: replace it?";
}
}  // namespace

std::string SaveQuestion(const Session& s) {
    return ChangedQuestion(s.path, s.stamp);
}

// A text source may be saved with faults, a level file may not. The session is marked as saved
// only after the write succeeded, so after a failure Dirty() still tells the truth.
bool Save(Session* s, std::string* error) {
    if (s->format == Format::Lvl && !Faults(s->image).empty()) {
        *error =
            "not saved: a level file must pass the check (c lists the problems; a saves the "
            "source as text)";
        return false;
    }
    std::string data;
    if (!Serialise(*s, s->format, &data, error)) return false;
    if (!WriteAtomically(s->path, data, error)) return false;
    s->saved = s->image;
    s->on_disk = true;
    // The rename gives the file a new inode and time; without a new stamp the next SaveQuestion()
    // would take the editor's own save for another program's change.
    s->stamp = StampOf(s->path);
    return true;
}

std::string TextBesidePath(const Session& s) {
    std::string path = s.path;
    if (s.format == Format::Lvl) {
        const size_t dot = path.find_last_of('.');
        const size_t slash = path.find_last_of('/');
        // A dot counts only in the file's name, not in a folder's: "my.levels/A" becomes
        // "my.levels/A.txt", and "levels/A.LVL" becomes "levels/A.txt".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            path.resize(dot);
        path += ".txt";
    }
    return path;
}

std::string TextBesideQuestion(const Session& s) {
    if (s.format == Format::Text) return SaveQuestion(s);
    const std::string path = TextBesidePath(s);
    // Once this session has written the text, only a later change by someone else raises a
    // question; before that, any existing file at the path does.
    if (path == s.beside) return ChangedQuestion(path, s.beside_stamp);
    if (!StampOf(path).exists) return "";
    return path + " exists (a text source, with its comments): replace it?";
}

bool SaveTextBeside(Session* s, std::string* written, std::string* error) {
    const std::string path = TextBesidePath(*s);
    std::string data;
    if (!Serialise(*s, Format::Text, &data, error)) return false;
    if (!WriteAtomically(path, data, error)) return false;
    // For a text session the path is the file itself, so this is a full save. For a level file
    // only the stamp of the text is noted: the .LVL is still unwritten, and Dirty() must go on
    // saying so.
    if (s->format == Format::Text) {
        s->saved = s->image;
        s->on_disk = true;
        s->stamp = StampOf(path);
    } else {
        s->beside = path;
        s->beside_stamp = StampOf(path);
    }
    *written = path;
    return true;
}

}  // namespace level_edit

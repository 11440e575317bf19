// The console font as a native program finds it: the system's fonts are
// gzip-compressed, and zlib unpacks them. (The page packs its font
// unpacked and has no zlib: this file is not part of its build.)
#include "host/common/console_font.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/common/cp437.h"

namespace host {
namespace {

// Returns false so that a bool function can report and leave in one statement; a null error drops
// the message.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

bool is_gzip(std::span<const uint8_t> d) {
    return d.size() >= 2 && d[0] == 0x1F && d[1] == 0x8B;
}

// Unpacks in steps of at most 16384 bytes and gives up at kMaxFontBytes, so a small file cannot
// expand without bound. On failure *out may hold partial data.
bool gunzip(std::span<const uint8_t> in, std::vector<uint8_t>* out, std::string* error) {
    z_stream zs{};
    // 15 is the largest window; adding 16 makes zlib expect a gzip header and trailer instead of
    // its own format.
    if (inflateInit2(&zs, 15 + 16) != Z_OK) return fail(error, "cannot start the decompressor");
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    out->clear();
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Tested before growing, so each call to inflate has at least one byte of room. Both this
        // exit and the normal one must call inflateEnd to free zlib's state.
        if (out->size() >= kMaxFontBytes) {
            inflateEnd(&zs);
            return fail(error, "too large for a console font");
        }
        size_t have = out->size();
        out->resize(std::min(kMaxFontBytes, have + 16384));
        zs.next_out = out->data() + have;
        zs.avail_out = static_cast<uInt>(out->size() - have);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Cuts off what inflate left unused, so size() is again the count of real bytes. With a
        // limit above 32768, a 20000-byte font fills 16384 in the first round, grows to 32768 in
        // the second and is cut back by 12768.
        out->resize(out->size() - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // input ended early
    }
    inflateEnd(&zs);
    // Only Z_STREAM_END means that the whole stream was read and its trailer matched. Input that
    // stops early ends in Z_BUF_ERROR and is rejected here too.
    if (rc != Z_STREAM_END) return fail(error, "damaged gzip data");
    return true;
}

}  // namespace

std::optional<Font> parse_psf(std::span<const uint8_t> data, std::string* error) {
    std::vector<uint8_t> unpacked;
    if (is_gzip(data)) {
        if (!gunzip(data, &unpacked, error)) return std::nullopt;
        // From here data views unpacked, which therefore has to live until decode_psf has copied
        // the glyphs out.
        data = unpacked;
    }
    return decode_psf(data, error);
}

std::optional<Font> load_psf_file(const std::string& path, std::string* error) {
    // The deleter closes the file on every return below.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        fail(error, path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
        // Checked after each chunk, so the buffer passes the limit by at most one chunk. This
        // bounds the file as stored; gunzip applies the same limit to the unpacked bytes.
        if (bytes.size() > kMaxFontBytes) {
            fail(error, path + ": too large for a console font");
            return std::nullopt;
        }
    }
    std::string why;
    // The reason goes into a local string first, so that the path can be put in front of it.
    auto font = parse_psf(bytes, &why);
    if (!font) fail(error, path + ": " + why);
    return font;
}

const std::vector<std::string>& console_font_paths() {
    // The order matters: load_console_font takes the first complete font, and its error message
    // names the first path.
    static const std::vector<std::string> paths = {
        "/usr/share/consolefonts/default8x16.psf.gz",
        "/usr/share/consolefonts/default8x16.psfu.gz",
        "/usr/share/kbd/consolefonts/default8x16.psfu.gz",
        "/usr/share/kbd/consolefonts/default8x16.psf.gz",
        "/usr/lib/kbd/consolefonts/default8x16.psfu.gz",
        "/usr/share/consolefonts/Lat15-VGA16.psf.gz",
        "/usr/share/consolefonts/Lat2-VGA16.psf.gz",
    };
    return paths;
}

namespace {
// Why a font cannot be the window's: it lacks glyphs the game draws.
std::string lacking_glyphs(const Font& f) {
    char first[64];
    const auto u = cp437::to_unicode(uint8_t(f.first_missing));
    std::snprintf(first, sizeof first, "%02Xh", unsigned(f.first_missing));
    // The three codes left out are 00h, 20h and FFh, which decode_psf never counts as missing
    // because they are blank.
    std::string s = "it has no glyph for " + std::to_string(f.missing) + " of the " +
                    std::to_string(256 - 3) +
                    " characters of code page 437 that need one (the first is " + first;
    if (u >= 0x20) s += ", '" + cp437::to_utf8(uint8_t(f.first_missing)) + "'";
    return s + ")";
}
}  // namespace

std::optional<Font> load_console_font(std::string* error) {
    // An empty variable counts as unset. A non-empty one is binding: if its font fails, the
    // function returns nothing instead of falling back to the system's paths.
    if (const char* own = std::getenv(kFontVariable); own && *own) {
        std::string why;
        auto font = load_psf_file(own, &why);
        // A font that loads but has gaps is dropped here, which sends it down the same error path
        // as one that did not load.
        if (font && font->missing > 0) {
            why = std::string(own) + ": " + lacking_glyphs(*font);
            font.reset();
        }
        if (font) return font;
        fail(error, "cannot use the console font that " + std::string(kFontVariable) +
                        " names: " + why + " (name an 8x16 PSF font with the PC's characters, " +
                        "or unset " + kFontVariable + " to use the system's)");
        return std::nullopt;
    }
    std::string reasons;
    std::optional<Font> partial;  // the first that loads, should none be whole
    for (const auto& path : console_font_paths()) {
        std::error_code ec;
        // The error_code overload does not throw on a file system error; such a path is skipped
        // like an absent one.
        if (!std::filesystem::exists(path, ec)) continue;
        std::string why;
        auto font = load_psf_file(path, &why);
        if (font && font->missing == 0) return font;
        // Keeps only the first incomplete font while the search goes on for a complete one. Such a
        // font adds nothing to reasons, which collects load failures only.
        if (font && !partial) partial = std::move(font);
        if (!why.empty()) reasons += "; " + why;
    }
    // Returned without a message; the caller can tell the gaps from the font's missing count.
    if (partial) return partial;
    fail(error, "no console font found (looked for " + console_font_paths().front() +
                    " and others): install the Debian package console-data "
                    "(sudo apt-get install console-data)" +
                    reasons);
    return std::nullopt;
}

}  // namespace host
